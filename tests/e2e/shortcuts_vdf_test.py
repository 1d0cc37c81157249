#!/usr/bin/env python3
"""The shortcuts file as another program reads it: files written by python3-vdf's binary writer
(several entries, keys and types the launcher never writes) get the launcher's entry and load back
in python3-vdf's binary reader with every earlier entry intact; the app id matches zlib's CRC-32;
and a writer killed at any moment leaves the old file or the new one, never a mix."""
import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import vdf

ARGS = None
NAME = "Quillmarch"


def run_tool(path, exe, icon="/opt/qm/runtime/res/icon.png"):
    out = subprocess.run([ARGS.tool, path, exe, icon], capture_output=True, text=True, timeout=30, check=True)
    state, app_id = out.stdout.split()
    return state, int(app_id)


def expected_id(exe):
    return zlib.crc32(('"%s"%s' % (exe, NAME)).encode()) | 0x80000000


def user_entry(i, exe):
    # As Steam itself writes them, with keys and types of its own besides the usual ones.
    return {
        "appid": -(1000 + i),
        "AppName": "Game %d" % i,
        "Exe": '"%s"' % exe,
        "StartDir": '"/games"',
        "icon": "",
        "ShortcutPath": "",
        "LaunchOptions": "--fast %d" % i,
        "IsHidden": 0,
        "AllowDesktopConfig": 1,
        "AllowOverlay": 1,
        "OpenVR": 0,
        "Devkit": 0,
        "DevkitGameID": "",
        "DevkitOverrideAppID": 0,
        "LastPlayTime": 1700000000 + i,
        "FlatpakAppID": "",
        "sortas": "zz %d" % i,
        "PlayTimeTotal": vdf.UINT_64(123456789012 + i),
        "tags": {"0": "favorite", "1": "Emulators"},
    }


class ShortcutsFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "config", "shortcuts.vdf")
        self.exe = "/home/deck/Quillmarch/runtime/build/launcher"

    def tearDown(self):
        self.dir.cleanup()

    def write(self, data):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "wb") as f:
            f.write(data)

    def read(self, path=None):
        with open(path or self.path, "rb") as f:
            return f.read()

    def test_no_file_gives_one_entry_a_reader_loads(self):
        state, app_id = run_tool(self.path, self.exe)
        self.assertEqual((state, app_id), ("listed", expected_id(self.exe)))
        data = self.read()
        self.assertTrue(data.endswith(b"\x08\x08\x08\x08"))
        loaded = vdf.binary_loads(data)
        self.assertEqual(list(loaded["shortcuts"]), ["0"])
        entry = loaded["shortcuts"]["0"]
        self.assertEqual(entry["appid"] & 0xFFFFFFFF, app_id)
        self.assertEqual(entry["AppName"], NAME)
        self.assertEqual(entry["Exe"], '"%s"' % self.exe)
        self.assertEqual(entry["StartDir"], '"%s"' % os.path.dirname(self.exe))
        self.assertEqual(entry["icon"], "/opt/qm/runtime/res/icon.png")
        self.assertEqual(entry["tags"], {})
        self.assertEqual(list(entry), ["appid", "AppName", "Exe", "StartDir", "icon", "ShortcutPath",
                                       "LaunchOptions", "IsHidden", "AllowDesktopConfig", "AllowOverlay",
                                       "OpenVR", "Devkit", "DevkitGameID", "DevkitOverrideAppID",
                                       "LastPlayTime", "FlatpakAppID", "tags"])

    def test_real_world_files_keep_every_entry_byte_for_byte(self):
        for keys in (["0", "1", "2"], ["0", "1", "3"], [str(i) for i in range(12)]):
            with self.subTest(keys=keys):
                original = {"shortcuts": {k: user_entry(int(k), "/games/g%s" % k) for k in keys}}
                data = vdf.binary_dumps(original)
                self.write(data)
                state, app_id = run_tool(self.path, self.exe)
                self.assertEqual(state, "listed")
                after = self.read()
                # Everything there before is there after, in place; one entry stands before the end.
                self.assertEqual(after[:len(data) - 2], data[:-2])
                self.assertTrue(after.endswith(b"\x08\x08"))
                loaded = vdf.binary_loads(after)["shortcuts"]
                for k in keys:
                    self.assertEqual(loaded[k], original["shortcuts"][k])
                new_keys = [k for k in loaded if k not in keys]
                self.assertEqual(len(new_keys), 1)  # a key of its own: no entry is lost
                self.assertEqual(loaded[new_keys[0]]["appid"] & 0xFFFFFFFF, expected_id(self.exe))
                self.assertEqual(self.read(self.path + ".quillmarch.bak"), data)
                # Listed now: a second run changes nothing.
                self.assertEqual(run_tool(self.path, self.exe), ("listed", app_id))
                self.assertEqual(self.read(), after)

    def test_killed_writer_leaves_old_or_new_file(self):
        # A file large enough that writing it takes a while.
        original = {"shortcuts": {str(i): user_entry(i, "/games/%s/g%d" % ("x" * 200, i)) for i in range(4000)}}
        old = vdf.binary_dumps(original)
        self.write(old)
        started = time.monotonic()
        run_tool(self.path, self.exe)
        whole_run = time.monotonic() - started  # kills fall anywhere in a run, start-up included
        new = self.read()
        self.assertNotEqual(new, old)
        seen = {"old": 0, "new": 0}
        rng = random.Random(7)
        for _ in range(40):
            self.write(old)
            tool = subprocess.Popen([ARGS.tool, self.path, self.exe, "/opt/qm/runtime/res/icon.png"],
                                    stdout=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, whole_run))
            tool.send_signal(signal.SIGKILL)
            tool.wait(timeout=10)
            data = self.read()
            self.assertIn(data, (old, new))
            seen["old" if data == old else "new"] += 1
            backup = self.path + ".quillmarch.bak"
            if os.path.exists(backup):
                self.assertIn(self.read(backup), (old,))
        print("killed writers left the old file %(old)d times and the new one %(new)d times" % seen)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

"""End to end under Wine through launcher.exe's own window, driven as a person drives it: clicks,
the wheel and keys arrive through XTEST, and each step leaves a screenshot of what the person saw.
Each path runs in a Wine prefix of its own, copied from the run's template:
- Add to Steam, with "SteamPath" in the prefix's registry and the stand-in steam.exe running: every
  account gets the shortcut and the artwork, the client is closed and started again, and the files
  read back in python3-vdf;
- Collect logs with the install's external\\7zip\\7z.exe (a stand-in that writes a real ZIP): the
  archive lands on the prefix's Desktop, passes `unzip -t`, and holds no identity or profile path;
- PLAY: the game gets the settings file and the TW_* variables, the window hides while it runs and
  comes back; a crashing game is shown with its exit code;
- a display scale of 150 % (LogPixels 144): the manifest asks for per-monitor DPI awareness, the
  window is scaled, and the home screen and each window are shown for people to check.
Wine limits met here are listed in README's Windows section."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

import vdf

from e2e_support import Install, Xvfb, cannot_run, end_process, viewable_window, wait_for
from wine_support import WINE, WinePrefix, windows_path

ARGS = None
DISPLAY = None

# Where a person clicks, in the window at its default size (1180 x 720) and 100 % scale, with the
# font the launcher finds in a Wine prefix (Wine has no Segoe UI); the screenshots show each one.
HOME = {"online": (239, 658), "settings": (483, 658), "collect_logs": (619, 658), "play": (1020, 657)}
# The settings window: its close box, and with the window scrolled to its end, Add to Steam.
SETTINGS = {"close": (833, 17)}
SETTINGS_END = {"add_to_steam": (414, 459)}


def embedded_manifest(path):
    """The RT_MANIFEST resource (type 24) of a PE file, as bytes; None when it has none."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    rsrc = None
    for i in range(sections):
        name, _, virtual, _, raw = struct.unpack_from("<8sIIII", data, pe + 24 + optional_size + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            rsrc = (virtual, raw)
    if rsrc is None:
        return None
    virtual, raw = rsrc

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, raw + offset + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, raw + offset + 16 + 8 * i)

    for key, target in entries(0):
        if key == 24 and target & 0x80000000:
            for _, name in entries(target & 0x7FFFFFFF):
                for _, leaf in entries(name & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", data, raw + (leaf & 0x7FFFFFFF))
                    return data[raw + rva - virtual:raw + rva - virtual + size]
    return None


def read(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return f.read()


class Prefix:
    """A prefix of the test's own. Its Desktop is a folder in it: Wine links the Desktop to the
    Linux home folder, which a test must not write to."""

    def __init__(self, registry=()):
        self.prefix = WinePrefix(DISPLAY.env())
        for key, name, kind, value in registry:
            self.wine(["reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], timeout=120)
        self.prefix.start()
        self.profile = os.path.join(self.prefix.path, "drive_c", "users", os.environ.get("USER", "root"))
        self.desktop = os.path.join(self.profile, "Desktop")
        if os.path.islink(self.desktop):
            os.remove(self.desktop)
        os.makedirs(self.desktop, exist_ok=True)

    def wine(self, args, env=None, **kwargs):
        return subprocess.run([WINE, *args], env=self.prefix.env(env), capture_output=True, **kwargs)

    def env(self, extra=None):
        return self.prefix.env(extra)

    def close(self):
        self.prefix.close()


class Window:
    """launcher.exe's window, found by its title once it shows."""

    def __init__(self, test, install, prefix, env=None, scale=1.0):
        self.test, self.scale = test, scale
        self.process = subprocess.Popen([WINE, install.launcher], env=prefix.env(env), cwd=install.root,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = wait_for(lambda: viewable_window(DISPLAY, ARGS.probe), timeout=90)
        if found is None:
            end_process(self.process)
        test.assertIsNotNone(found, "no viewable window titled Quillmarch appeared")
        self.id, self.width, self.height = found[0], int(found[1]), int(found[2])
        time.sleep(1.0)  # its first frames

    def probe(self, *args):
        result = subprocess.run([ARGS.probe, args[0], self.id, *[str(a) for a in args[1:]]], env=DISPLAY.env(),
                                capture_output=True, text=True, timeout=30)
        self.test.assertEqual(result.returncode, 0, result.stderr)

    def click(self, at, settle=0.6):
        self.probe("click", round(at[0] * self.scale), round(at[1] * self.scale))
        time.sleep(settle)

    def scroll(self, at, notches):
        self.probe("scroll", round(at[0] * self.scale), round(at[1] * self.scale), notches)
        time.sleep(0.6)

    def shot(self, name):
        os.makedirs(ARGS.screenshots, exist_ok=True)
        self.probe("shot", os.path.join(ARGS.screenshots, name + ".png"))

    def viewable(self):
        found = viewable_window(DISPLAY, ARGS.probe)
        return found is not None and found[3] == "1"

    def close(self):
        end_process(self.process)


def windows_install(**kwargs):
    return Install(ARGS.launcher, exe=".exe", beside=[ARGS.sdl], **kwargs)


class AddToSteam(unittest.TestCase):
    def setUp(self):
        self.steam = None
        self.prefix = Prefix(registry=[("HKCU\\Software\\Valve\\Steam", "SteamPath", "REG_SZ",
                                        "c:/program files (x86)/steam")])

    def tearDown(self):
        if self.steam:
            end_process(self.steam)
        self.prefix.close()

    def test_every_account_gets_the_shortcut_and_steam_starts_again(self):
        steam = os.path.join(self.prefix.prefix.path, "drive_c", "Program Files (x86)", "Steam")
        os.makedirs(steam)
        shutil.copy2(ARGS.steam_client, os.path.join(steam, "steam.exe"))
        accounts = [os.path.join(steam, "userdata", a, "config") for a in ("1001", "1002")]
        for folder in accounts:
            os.makedirs(folder)
        # The second account has a game of its own, written as Steam writes it.
        theirs = {"shortcuts": {"0": {"appid": -123456, "AppName": "Their game", "Exe": '"C:\\Games\\their.exe"',
                                      "StartDir": '"C:\\Games"', "tags": {}}}}
        with open(os.path.join(accounts[1], "shortcuts.vdf"), "wb") as f:
            f.write(vdf.binary_dumps(theirs))
        calls = os.path.join(steam, "calls.txt")
        self.steam = subprocess.Popen([WINE, os.path.join(steam, "steam.exe")],
                                      env=self.prefix.env({"QM_STANDIN_STEAM": "close=500"}),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: os.path.exists(calls), 60), "the client did not start")
        with windows_install() as install:
            for relative, content in (("installer/art/background.jpg", "hero"), ("installer/art/logo.jpg", "logo"),
                                      ("installer/art/capsule.jpg", "capsule"), ("runtime/res/icon.ico", "icon"),
                                      ("runtime/res/launcher_bg.jpg", "portrait")):
                install.write(relative, content)
            window = Window(self, install, self.prefix)
            try:
                window.click(HOME["settings"])
                window.scroll((590, 400), 10)
                window.shot("wine_settings_steam_section")
                window.click(SETTINGS_END["add_to_steam"])
                self.assertTrue(wait_for(lambda: len(read(calls).splitlines()) >= 3, 60), read(calls))
                time.sleep(1.0)  # the outcome shows in the next frames
                window.shot("wine_add_to_steam_done")
            finally:
                window.close()
            lines = read(calls).splitlines()
            self.assertIn("-shutdown", lines[1])
            self.assertNotIn("-shutdown", lines[2])
            exe = '"%s"' % windows_path(install.launcher)
            app_id = zlib.crc32((exe + "Quillmarch").encode()) | 0x80000000
            for folder in accounts:
                with open(os.path.join(folder, "shortcuts.vdf"), "rb") as f:
                    entries = list(vdf.binary_loads(f.read())["shortcuts"].values())
                ours = [e for e in entries if e["AppName"] == "Quillmarch"]
                self.assertEqual(len(ours), 1, entries)
                self.assertEqual(ours[0]["Exe"], exe)
                self.assertEqual(ours[0]["appid"] & 0xFFFFFFFF, app_id)
                for suffix, content in (("_hero.jpg", "hero"), ("_logo.jpg", "logo"), (".jpg", "capsule"),
                                        ("p.jpg", "portrait")):
                    self.assertEqual(read(os.path.join(folder, "grid", "%d%s" % (app_id, suffix))), content)
            with open(os.path.join(accounts[1], "shortcuts.vdf"), "rb") as f:
                kept = vdf.binary_loads(f.read())["shortcuts"]
            self.assertEqual(kept["0"]["AppName"], "Their game")


class CollectLogs(unittest.TestCase):
    def setUp(self):
        self.prefix = Prefix()

    def tearDown(self):
        self.prefix.close()

    def test_the_installs_7zip_writes_the_archive_on_the_desktop(self):
        user = os.path.basename(self.prefix.profile)
        with windows_install() as install:
            shutil.copy2(ARGS.seven_zip, install.write("external/7zip/7z.exe"))
            install.write("logs/brawl.log", "loaded C:\\users\\%s\\AppData\\Roaming\\Quillmarch\\pad.ini\n"
                          "frame 1\n" % user)
            install.write("logs/tw_net.log", "Steam running as Wine Ann (76561198000000031)\n")
            window = Window(self, install, self.prefix)
            try:
                window.click(HOME["collect_logs"])
                archive = os.path.join(self.prefix.desktop, "Quillmarch-logs.zip")
                self.assertTrue(wait_for(lambda: os.path.exists(archive), 60), "no archive on the Desktop")
                time.sleep(1.0)
                window.shot("wine_collect_logs_done")
            finally:
                window.close()
            tested = subprocess.run(["unzip", "-t", archive], capture_output=True, text=True, timeout=60)
            self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
            listed = subprocess.run(["unzip", "-Z1", archive], capture_output=True, text=True, timeout=60).stdout
            self.assertIn("logs/brawl.log", listed)
            self.assertIn("logs/tw_net.shared.log", listed)
            self.assertNotIn("logs/tw_net.log", listed)
            text = subprocess.run(["unzip", "-p", archive], capture_output=True, timeout=60).stdout.decode(
                errors="replace")
            self.assertIn("frame 1", text)
            for secret in ("76561198000000031", "Wine Ann", "\\users\\%s\\" % user):
                self.assertNotIn(secret, text)


class Play(unittest.TestCase):
    def setUp(self):
        self.prefix = Prefix()

    def tearDown(self):
        self.prefix.close()

    def play(self, install, behaviour):
        window = Window(self, install, self.prefix, env=dict(QM_STANDIN_GAME=behaviour))
        try:
            window.click(HOME["play"], settle=0)
            hidden = wait_for(lambda: not window.viewable(), 30)
            back = wait_for(lambda: window.viewable(), 60)
            time.sleep(1.0)
            return window, hidden, back
        except BaseException:
            window.close()
            raise

    def test_the_window_hides_while_the_game_runs_and_a_crash_shows_its_code(self):
        with windows_install() as install:
            install.make_ready(ARGS.game)
            window, hidden, back = self.play(install, "stay=3000,exit=0")
            window.close()
            self.assertTrue(hidden, "the window stayed while the game ran")
            self.assertTrue(back, "the window did not come back")
            log = read(install.path("logs/brawl.log"))
            self.assertIn("\nTW_WATCHDOG=0\n", log)
            self.assertIn("\ncwd=%s\n" % windows_path(install.path("runtime/build")), log)
            window, hidden, back = self.play(install, "crash")
            try:
                self.assertTrue(back)
                window.shot("wine_play_crashed")
            finally:
                window.close()


class HighDensity(unittest.TestCase):
    def setUp(self):
        # 144 dots per inch: 150 %, where Wine's user32 reads it.
        self.prefix = Prefix(registry=[("HKCU\\Control Panel\\Desktop", "LogPixels", "REG_DWORD", "144")])

    def tearDown(self):
        self.prefix.close()

    def test_per_monitor_awareness_and_the_windows_at_150_percent(self):
        manifest = embedded_manifest(ARGS.launcher)
        self.assertIsNotNone(manifest, "launcher.exe has no manifest")
        self.assertIn(b"<dpiAwareness", manifest)
        self.assertIn(b">PerMonitorV2", manifest)
        with windows_install() as install:
            window = Window(self, install, self.prefix, scale=1.5)
            try:
                self.assertEqual((window.width, window.height), (1770, 1080))
                window.shot("wine_150_home")
                window.click(HOME["settings"])
                window.shot("wine_150_settings")
                window.scroll((590, 400), 10)
                window.shot("wine_150_settings_end")
                window.click(SETTINGS["close"])
                window.click(HOME["online"])
                window.shot("wine_150_online")
            finally:
                window.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("launcher", "sdl", "game", "probe", "steam-client", "seven-zip", "screenshots"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("launcher", "sdl", "game", "probe", "steam_client", "seven_zip", "screenshots"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if not WINE:
        sys.exit(cannot_run("no Wine on this machine"))
    for path in (ARGS.launcher, ARGS.game, ARGS.steam_client, ARGS.seven_zip):
        if not os.path.exists(path):
            print("failed: Wine is here but %s is not (the windows preset builds it)" % path)
            sys.exit(1)
    DISPLAY = Xvfb()
    try:
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        code = 0 if program.result.wasSuccessful() else 1
    finally:
        DISPLAY.close()
    sys.exit(code)

"""End to end: the launcher's files survive a writer killed at any moment. A writer process saves
settings.ini, launcher.ini and a shortcuts file through the launcher's own functions, over and over,
and is killed by its id at random moments: each file must be wholly its old or its new version, and
the shortcuts file and its backup must always load with every entry whole."""
import argparse
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import vdf

ENTRY_CAP = 300  # the shortcuts file starts over past this many entries


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def load_entries(data, what):
    """The entries of a shortcuts file, every one checked whole."""
    loaded = vdf.binary_loads(data)
    entries = loaded["shortcuts"]
    assert sorted(entries, key=int) == [str(i) for i in range(len(entries))], "%s: keys %s" % (what, list(entries))
    for key, entry in entries.items():
        assert entry.get("AppName") == "Quillmarch", "%s: entry %s %r" % (what, key, entry)
        assert entry.get("Exe", "").startswith('"/opt/quillmarch-') and entry["Exe"].endswith('/launcher"'), entry
        assert entry.get("icon") == "/opt/quillmarch/icon.png", entry
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--runs", type=int, default=1000)
    args = parser.parse_args()

    texts = {}
    for line in subprocess.run([args.writer, "--texts"], capture_output=True, check=True, timeout=30,
                               text=True).stdout.split("\n"):
        if line:
            name, value = line.split(" ")
            texts.setdefault(name, []).append(bytes.fromhex(value))

    root = tempfile.mkdtemp(prefix="qm_killed_writes_")
    shortcuts = os.path.join(root, "userdata", "1", "config", "shortcuts.vdf")
    os.makedirs(os.path.dirname(shortcuts))
    backup = shortcuts + ".quillmarch.bak"
    rng = random.Random(11)
    seen = {"settings old": 0, "settings new": 0, "entries written": 0, "shortcuts old": 0, "shortcuts new": 0}
    try:
        for run in range(args.runs):
            previous = {name: read(os.path.join(root, name)) for name in ("settings.ini", "launcher.ini")}
            old_shortcuts = read(shortcuts)
            old_count = len(load_entries(old_shortcuts, "before")) if old_shortcuts else 0
            if old_count > ENTRY_CAP:
                for path in (shortcuts, backup):
                    if os.path.exists(path):
                        os.remove(path)
                old_shortcuts, old_count = None, 0

            writer = subprocess.Popen([args.writer, root, shortcuts], stdout=subprocess.PIPE)
            # Killed within the passes after the first, however long the start-up took; a writer
            # that is never ready is killed at the deadline and fails the run below.
            if select.select([writer.stdout], [], [], 30)[0]:
                writer.stdout.readline()
                time.sleep(rng.uniform(0, 0.03))
            os.kill(writer.pid, signal.SIGKILL)
            code = writer.wait(timeout=10)
            writer.stdout.close()
            assert code == -signal.SIGKILL, "run %d: the writer ended on its own with %d" % (run, code)

            for name, versions in (("settings.ini", texts["settings"]), ("launcher.ini", texts["launcher"])):
                data = read(os.path.join(root, name))
                if data is None:
                    assert previous[name] is None, "run %d: %s vanished" % (run, name)
                    continue
                assert data in versions, "run %d: %s is neither version: %r" % (run, name, data)
                if name == "settings.ini":
                    seen["settings old" if data == previous[name] else "settings new"] += 1

            data = read(shortcuts)
            if data is None:
                assert old_shortcuts is None, "run %d: the shortcuts file vanished" % run
                continue
            count = len(load_entries(data, "run %d" % run))
            assert count >= old_count, "run %d: entries lost (%d, then %d)" % (run, old_count, count)
            seen["shortcuts old" if data == old_shortcuts else "shortcuts new"] += 1
            seen["entries written"] += count - old_count
            saved = read(backup)
            if saved is not None:  # an earlier version, whole, whenever it is there
                assert len(load_entries(saved, "backup of run %d" % run)) <= count
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d writers killed: settings.ini unchanged %d times, changed %d times; shortcuts file unchanged %d times, changed %d "
          "times; %d entries written" % (args.runs, seen["settings old"], seen["settings new"],
                                         seen["shortcuts old"], seen["shortcuts new"], seen["entries written"]))
    assert seen["entries written"] > 0, "no run got as far as a write"
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Running the Windows build under Wine: where Wine is, and a private Wine prefix for one test run
(its server ended and the prefix removed after). Setting up a prefix takes about 20 seconds, so
CTest makes one template per run (`wine_support.py --make-template DIR`, named to the tests by
QM_WINE_TEMPLATE) and each test's prefix starts as a copy of it."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# Debian's wine64 package keeps its loader out of the search path; elsewhere it is on it.
WINE = next((w for w in ("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine")) if w and os.path.exists(w)),
            None)
WINESERVER = next((w for w in (os.path.join(os.path.dirname(WINE), "wineserver") if WINE else None,
                               shutil.which("wineserver")) if w and os.path.exists(w)), "wineserver")


class WinePrefix:
    """`base` is the environment every Wine process of the prefix starts from. A prefix whose
    first process had no display keeps a desktop without one: give DISPLAY here from the start if
    any of its programs is to show a window."""

    def __init__(self, base=None, path=None):
        self.path = path or tempfile.mkdtemp(prefix="qm_wine_")
        self.base = base or dict(os.environ)
        template = os.environ.get("QM_WINE_TEMPLATE")
        self.copied = bool(not path and template and os.path.exists(os.path.join(template, ".complete")))
        if self.copied:
            shutil.copytree(template, self.path, symlinks=True, dirs_exist_ok=True)
            os.remove(os.path.join(self.path, ".complete"))

    def env(self, extra=None):
        env = dict(self.base)
        # UTF-8 between Linux and Wine, so non-ASCII arguments and paths cross intact.
        env.update(WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        env.update(extra or {})
        return env

    def start(self):
        """Sets the prefix up (a copy of the template is set up already) and starts its server."""
        subprocess.run([WINE, "cmd", "/c", "exit"], env=self.env(), capture_output=True, timeout=300)
        # A crashing program ends as on Windows with error reporting off: no dialog waits for a person.
        subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                        "REG_DWORD", "/d", "0", "/f"], env=self.env(), capture_output=True, timeout=120)
        return self

    def stop(self):
        """Ends the prefix's Wine server and every program still running in it."""
        subprocess.run([WINESERVER, "-k"], env=self.env(),
                       capture_output=True, timeout=60)

    def close(self):
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)


def windows_path(path):
    """The path as a Windows program sees it under Wine (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_template(folder):
    """A set-up prefix in `folder` (made anew), for the tests' prefixes to copy; nothing without Wine."""
    shutil.rmtree(folder, ignore_errors=True)
    if not WINE:
        return 0
    os.makedirs(folder)
    prefix = WinePrefix(path=folder)
    prefix.start()
    prefix.stop()
    with open(os.path.join(folder, ".complete"), "w"):
        pass
    return 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--make-template", required=True)
    sys.exit(make_template(parser.parse_args().make_template))

"""Running the Windows build under Wine: where Wine is, and a private Wine prefix for one test run
(set up once, about 20 seconds on a fresh machine, its server ended and the prefix removed after)."""
import os
import shutil
import subprocess
import tempfile

# Debian's wine64 package keeps its loader out of the search path; elsewhere it is on it.
WINE = next((w for w in ("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine")) if w and os.path.exists(w)),
            None)
SKIP = 77  # CTest's skip code, for a machine without Wine


class WinePrefix:
    """`base` is the environment every Wine process of the prefix starts from. A prefix whose
    first process had no display keeps a desktop without one: give DISPLAY here from the start if
    any of its programs is to show a window."""

    def __init__(self, base=None):
        self.path = tempfile.mkdtemp(prefix="qm_wine_")
        self.base = base or dict(os.environ)

    def env(self, extra=None):
        env = dict(self.base)
        # UTF-8 between Linux and Wine, so non-ASCII arguments and paths cross intact.
        env.update(WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        env.update(extra or {})
        return env

    def start(self):
        subprocess.run([WINE, "cmd", "/c", "exit"], env=self.env(), capture_output=True, timeout=300)
        # A crashing program ends as on Windows with error reporting off: no dialog waits for a person.
        subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                        "REG_DWORD", "/d", "0", "/f"], env=self.env(), capture_output=True, timeout=120)
        return self

    def close(self):
        server = os.path.join(os.path.dirname(WINE), "wineserver")
        subprocess.run([server if os.path.exists(server) else "wineserver", "-k"], env=self.env(),
                       capture_output=True, timeout=60)
        shutil.rmtree(self.path, ignore_errors=True)


def windows_path(path):
    """The path as a Windows program sees it under Wine (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")

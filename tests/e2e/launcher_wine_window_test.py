"""End to end under Wine through launcher.exe's own window, driven as a person drives it: clicks,
the wheel and keys arrive through XTEST, and each step leaves a screenshot of what the person saw.
Each path runs in a Wine prefix of its own, copied from the run's template:
- SET UP: the disc image typed into Wine's file dialog, the build through the install's python.exe
  shown on the card until the game is READY, and a failing build's error line; for a mod, the disc
  and then the mod's download;
- Add to Steam, with "SteamPath" in the prefix's registry and the stand-in steam.exe running: every
  account gets the shortcut and the artwork, the client is closed and started again, and the files
  read back in python3-vdf;
- Collect logs with the install's external\\7zip\\7z.exe (a stand-in that writes a real ZIP): the
  archive lands on the prefix's Desktop, passes `unzip -t`, and holds no identity or profile path;
- PLAY: the game gets the settings file and the TW_* variables, the window hides while it runs and
  comes back; a crashing game is shown with its exit code;
- a whole online match between two launchers, each in a prefix, a network namespace and a display
  of its own, through tw_net.exe with the stand-in runtime DLL and the stand-in hub: the room code
  taken from the host's clipboard (Copy) and typed in by the guest; both games play their roles and
  both windows come back;
- an update: the launcher's own update host answered by the stand-in release server (the name
  mapped in a namespace's /etc/hosts), the Updates window's download of this build's signed
  installer, the hand-over, and the new version started by the installer;
- a display scale of 150 % (LogPixels 144): the manifest asks for per-monitor DPI awareness, the
  window is scaled, and the home screen and each window are shown for people to check.
Wine limits met here are listed in README's Windows section."""
import argparse
import filecmp
import json
import os
import pwd
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import vdf

from e2e_support import Install, Xvfb, cannot_run, end_process, viewable_window, wait_for
from wine_support import WINE, WINESERVER, WinePrefix, windows_path

ARGS = None
DISPLAY = None

# Where a person clicks, in the window at its default size (1180 x 720) and 100 % scale, with the
# font the launcher finds in a Wine prefix (Wine has no Segoe UI); the screenshots show each one.
HOME = {"fullscreen": (58, 658), "online": (239, 658), "updates": (356, 658), "settings": (483, 658),
        "collect_logs": (619, 658), "play": (1020, 657), "pplus": (800, 300)}
# The window that asks how a mod's download is kept: as the file, or as an extracted folder.
MOD_SOURCE = {"file": (590, 361)}
# The online window's close box and controls: signed out, signed in, and in a room.
ONLINE = {"close": (873, 74), "connect": (388, 235), "private": (411, 355), "host": (388, 426), "code": (377, 486),
          "copy": (592, 214), "start": (365, 399)}
# The online window's message line once signed out again, and the colours of its texts.
ONLINE_MESSAGE = (300, 252, 580, 24)
MESSAGE_TEXT, CODE_TEXT = (178, 189, 209), (255, 217, 102)
# The home screen's Updates button, and the green it takes when an update is offered.
HOME_UPDATES_BUTTON, OFFERED = (304, 645, 160, 26), (51, 140, 77)
# The updates window's button.
UPDATES = {"install": (590, 484)}
# The home screen's status line, above the bottom row, and the colours of its texts.
STATUS = (40, 580, 900, 36)
ERROR_TEXT, PLAIN_TEXT = (255, 140, 122), (200, 200, 200)
# The settings window: its close box, and with the window scrolled to its end, Add to Steam.
SETTINGS = {"close": (833, 17), "reset_volumes": (440, 297)}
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


def read_or_empty(path):
    return read(path) if os.path.exists(path) else ""


def update_host():
    """The update host launcher.exe was built with: its build's cache value, else the one given."""
    cache = os.path.join(os.path.dirname(os.path.dirname(ARGS.launcher)), "CMakeCache.txt")
    for line in read_or_empty(cache).splitlines():
        if line.startswith("QM_UPDATE_HOST:"):
            return line.partition("=")[2]
    return ARGS.update_host


def need_namespaces(test):
    """Network and mount namespaces (root, unshare, nsenter, ip) and socat: without them the test is
    skipped, except under CI, which has them all."""
    missing = [p for p in ("unshare", "nsenter", "ip", "socat") if not shutil.which(p)]
    if not missing and subprocess.run(["unshare", "--net", "--mount", "true"], capture_output=True,
                                      timeout=30).returncode != 0:
        missing = ["root"]
    if missing:
        reason = "no network and mount namespaces here (needs %s)" % ", ".join(missing)
        if os.environ.get("CI"):
            test.fail("CI must be able to run this: " + reason)
        test.skipTest(reason)


class Namespace:
    """A network namespace of the test's own (with `hosts`, also a mount namespace whose /etc/hosts
    is that file), held open by a sleeping process. Programs enter it through nsenter, which runs
    them as the process started, so each is ended by its own id."""

    def __init__(self, test, hosts=None):
        self.mount = hosts is not None
        folder = tempfile.mkdtemp(prefix="qm_namespace_")
        test.addCleanup(shutil.rmtree, folder, True)
        ready = os.path.join(folder, "ready")
        script = "ip link set lo up && touch %s && exec sleep 3600" % shlex.quote(ready)
        command = ["unshare", "--net"]
        if self.mount:
            script = "mount --bind %s /etc/hosts && %s" % (shlex.quote(hosts), script)
            command += ["--mount", "--propagation", "private"]
        self.holder = subprocess.Popen(command + ["sh", "-c", script])
        test.addCleanup(end_process, self.holder)
        test.assertTrue(wait_for(lambda: os.path.exists(ready), 20), "the namespace was not made")

    def command(self, args):
        return ["nsenter", "--target", str(self.holder.pid), "--net", *(["--mount"] if self.mount else []), "--",
                *args]

    def start(self, test, args, **kwargs):
        process = subprocess.Popen(self.command(args), **kwargs)
        test.addCleanup(end_process, process)
        return process


class Prefix:
    """A prefix of the test's own, closed by the test's cleanup even when setting it up fails. Its
    Desktop is a folder in it: Wine links the Desktop to the Linux home folder, which a test must not
    write to. With a namespace, its programs run in it, and so does its Wine server, which makes the
    programs' sockets."""

    def __init__(self, test, registry=(), display=None, namespace=None):
        self.namespace = None
        self.prefix = WinePrefix((display or DISPLAY).env())
        test.addCleanup(self.prefix.close)
        for key, name, kind, value in registry:
            result = self.wine(["reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], timeout=120)
            test.assertEqual(result.returncode, 0, result.stderr)
        if not self.prefix.copied:
            self.prefix.start()  # a copy of the template is set up; its first program starts the server
        # Wine names the profile after the Linux account.
        self.profile = os.path.join(self.prefix.path, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name)
        test.assertTrue(os.path.isdir(self.profile), self.profile)
        self.desktop = os.path.join(self.profile, "Desktop")
        if os.path.islink(self.desktop):
            os.remove(self.desktop)
        os.makedirs(self.desktop, exist_ok=True)
        if namespace:
            # A server that set the prefix up outside ends; the next program starts one inside.
            self.prefix.stop()
            subprocess.run([WINESERVER, "-w"], env=self.env(), capture_output=True, timeout=60)
            self.namespace = namespace

    def command(self, args):
        return self.namespace.command([WINE, *args]) if self.namespace else [WINE, *args]

    def wine(self, args, env=None, **kwargs):
        return subprocess.run(self.command(args), env=self.prefix.env(env), capture_output=True, **kwargs)

    def env(self, extra=None):
        return self.prefix.env(extra)


class Window:
    """launcher.exe's window, found by its title once it shows on its display (the run's, unless
    given)."""

    def __init__(self, test, install, prefix, env=None, scale=1.0, display=None):
        self.test, self.scale, self.display = test, scale, display or DISPLAY
        self.scratch = tempfile.mkdtemp(prefix="qm_wine_shots_")
        test.addCleanup(shutil.rmtree, self.scratch, True)
        self.output = os.path.join(self.scratch, "output.txt")  # what Wine says of it, for failures
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen(prefix.command([install.launcher]), env=prefix.env(env), cwd=install.root,
                                            stdout=output, stderr=subprocess.STDOUT)
        found = wait_for(lambda: viewable_window(self.display, ARGS.probe), timeout=90)
        if found is None:
            end_process(self.process)
        test.assertIsNotNone(found, "no viewable window titled Quillmarch appeared")
        self.id, self.width, self.height = found[0], int(found[1]), int(found[2])
        time.sleep(1.0)  # its first frames

    def probe(self, *args):
        result = subprocess.run([ARGS.probe, args[0], self.id, *[str(a) for a in args[1:]]], env=self.display.env(),
                                capture_output=True, text=True, timeout=30)
        self.test.assertEqual(result.returncode, 0, result.stderr)

    def pixels(self):
        """What the window shows now, as PNG bytes."""
        path = os.path.join(self.scratch, "now.png")
        self.probe("shot", path)
        with open(path, "rb") as f:
            return f.read()

    def act(self, *command):
        """One input, then a wait (with a deadline) until the window shows its effect."""
        before = self.pixels()
        self.probe(*command)
        self.test.assertTrue(wait_for(lambda: self.pixels() != before, 20), "nothing changed after %s" % (command,))
        time.sleep(0.3)  # the frames that finish what the change started

    def click(self, at):
        self.act("click", round(at[0] * self.scale), round(at[1] * self.scale))

    def scroll(self, at, notches):
        self.act("scroll", round(at[0] * self.scale), round(at[1] * self.scale), notches)

    def colour(self, box, rgb):
        """How many pixels of the box (at 100 %) have about that colour."""
        result = subprocess.run([ARGS.probe, "colour", self.id, *[str(round(v * self.scale)) for v in box],
                                 *[str(c) for c in rgb]], env=self.display.env(), capture_output=True, text=True,
                                timeout=30)
        self.test.assertEqual(result.returncode, 0, result.stderr)
        return int(result.stdout)

    def shot(self, name):
        os.makedirs(ARGS.screenshots, exist_ok=True)
        self.probe("shot", os.path.join(ARGS.screenshots, name + ".png"))

    def clipboard(self):
        """The text on this display's clipboard, as a person pasting it would get it; "" for none."""
        result = subprocess.run([ARGS.probe, "clipboard"], env=self.display.env(), capture_output=True, text=True,
                                timeout=30)
        return result.stdout.strip() if result.returncode == 0 else ""

    def viewable(self):
        found = viewable_window(self.display, ARGS.probe)
        return found is not None and found[3] == "1"

    def close(self):
        end_process(self.process)


def windows_install(**kwargs):
    return Install(ARGS.launcher, exe=".exe", beside=[ARGS.sdl], **kwargs)


class AddToSteam(unittest.TestCase):
    def setUp(self):
        self.prefix = Prefix(self, registry=[("HKCU\\Software\\Valve\\Steam", "SteamPath", "REG_SZ",
                                              "c:/program files (x86)/steam")])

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
        client = subprocess.Popen([WINE, os.path.join(steam, "steam.exe")],
                                  env=self.prefix.env({"QM_STANDIN_STEAM": "close=500"}),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, client)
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
                # The outcome line under the button, once the worker has stored it.
                self.assertTrue(wait_for(lambda: window.colour((352, 485, 460, 30), (128, 128, 128)) > 50, 30))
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
        self.prefix = Prefix(self)

    def test_the_installs_7zip_writes_the_archive_on_the_desktop(self):
        user = os.path.basename(self.prefix.profile)
        with windows_install() as install:
            shutil.copy2(ARGS.seven_zip, install.write("external/7zip/7z.exe"))
            install.write("external/7zip/7z.dll")
            install.write("logs/brawl.log", "loaded C:\\users\\%s\\AppData\\Roaming\\Quillmarch\\pad.ini\n"
                          "frame 1\n" % user)
            install.write("logs/tw_net.log", "Steam running as Wine Ann (76561198000000031)\n")
            window = Window(self, install, self.prefix)
            try:
                window.click(HOME["collect_logs"])
                archive = os.path.join(self.prefix.desktop, "Quillmarch-logs.zip")
                # Whole once it tests good; then the status line says where it is, not in the error colour.
                self.assertTrue(wait_for(lambda: os.path.exists(archive) and subprocess.run(
                    ["unzip", "-tq", archive], capture_output=True, timeout=30).returncode == 0, 60),
                                "no whole archive on the Desktop")
                self.assertTrue(wait_for(lambda: window.colour(STATUS, PLAIN_TEXT) > 100, 30))
                self.assertEqual(window.colour(STATUS, ERROR_TEXT), 0)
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
        # A crashing program just ends, as on Windows without a debugger registered: Wine would
        # otherwise run its own to print a backtrace first, which takes long on a busy machine.
        self.prefix = Prefix(self, registry=[("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                                              "Debugger", "REG_SZ", "")])

    def play(self, install, behaviour, choices=()):
        # TW_NO_AUDIO from outside never reaches the game: the launcher clears it.
        window = Window(self, install, self.prefix, env=dict(QM_STANDIN_GAME=behaviour, TW_NO_AUDIO="1"))
        try:
            for at in choices:
                window.click(at)
            window.probe("click", *HOME["play"])
            hidden = wait_for(lambda: not window.viewable(), 30)
            back = wait_for(lambda: window.viewable(), 90)
            return window, hidden, back
        except BaseException:
            window.close()
            raise

    def test_the_window_hides_while_the_game_runs_and_a_crash_shows_its_code(self):
        with windows_install() as install:
            install.make_ready(ARGS.game)
            install.write("settings.ini", "master=40\r\nmusic=70\r\n")  # as the user left it
            # Fullscreen on; in Settings the volumes back to 100 %, which the launcher writes there.
            window, hidden, back = self.play(install, "stay=3000,exit=0",
                                             [HOME["fullscreen"], HOME["settings"], SETTINGS["reset_volumes"],
                                              SETTINGS["close"]])
            try:
                self.assertTrue(hidden, "the window stayed while the game ran")
                self.assertTrue(back, "the window did not come back")
                self.assertTrue(wait_for(lambda: window.colour(STATUS, ERROR_TEXT) == 0, 10))
            finally:
                window.close()
            first = read(install.path("logs/brawl.log"))
            self.assertIn("\nsettings.ini:\nmaster=100\r\nmusic=100\r\n", first)
            self.assertIn("\nTW_FULLSCREEN=1\n", first)
            self.assertIn("\nTW_WATCHDOG=0\n", first)
            self.assertIn("\nTW_NO_AUDIO=(unset)\n", first)
            self.assertIn("\ncwd=%s\n" % windows_path(install.path("runtime/build")), first)
            # A crash: a second start (the first log kept as the earlier one), and the status line in
            # the error colour with the code.
            window, hidden, back = self.play(install, "crash")
            try:
                self.assertTrue(back, "the window did not come back after the crash")
                self.assertTrue(wait_for(lambda: window.colour(STATUS, ERROR_TEXT) > 100, 10))
                window.shot("wine_play_crashed")
            finally:
                window.close()
            self.assertEqual(read(install.path("logs/brawl.prev.log")), first)


class SetUp(unittest.TestCase):
    """SET UP through the Windows file dialog (Wine's, answered by typing the path into it) and the
    install's python.exe (the stand-in, running the stand-in build script with this machine's
    Python, which Wine starts as the Linux program it is)."""

    def setUp(self):
        self.prefix = Prefix(self)

    def set_up(self, install, build, shot, pick=True):
        """SET UP pressed; with `pick`, the disc image typed into the file dialog that asks for it."""
        env = dict(QM_STANDIN_PYTHON_HOST="/usr/bin/python3", QM_STANDIN_BUILD=build, QM_STANDIN_GAME_EXE=ARGS.game)
        window = Window(self, install, self.prefix, env=env)
        try:
            window.probe("click", *HOME["play"])  # SET UP: the same button
            title = "Pick your Super Smash Bros. Brawl (USA) disc image"
            if pick:
                self.answer_dialog(title, self.disc)
            else:
                self.assertIsNone(wait_for(lambda: viewable_window(DISPLAY, ARGS.probe, title=title), timeout=3),
                                  "a file dialog for a disc already extracted")
            self.assertTrue(wait_for(lambda: "## Extracting" in read_or_empty(install.path("logs/setup_brawl.log")), 60),
                            read_or_empty(install.path("logs/setup_brawl.log")))
            window.shot(shot + "_building")
            ended = wait_for(lambda: "## Done" in read_or_empty(install.path("logs/setup_brawl.log")) or
                             "ERROR: " in read_or_empty(install.path("logs/setup_brawl.log")), 60)
            self.assertTrue(ended, read_or_empty(install.path("logs/setup_brawl.log")))
            time.sleep(1.5)  # the card takes the build's end within a frame or two
            window.shot(shot + "_ended")
        finally:
            window.close()
        return read_or_empty(install.path("logs/setup_brawl.log"))

    def status(self, install, game="brawl"):
        """The game's line of `launcher.exe --status`."""
        result = self.prefix.wine([install.launcher, "--status"], timeout=120)
        self.assertEqual(result.returncode, 0)
        return next(line for line in read(install.path("logs/status.txt")).splitlines() if line.startswith(game + ":"))

    def test_a_disc_picked_in_the_file_dialog_builds_a_ready_game(self):
        folder = os.path.join(self.prefix.prefix.path, "discs")
        os.makedirs(folder)
        self.disc = os.path.join(folder, "Brawl (USA).wbfs")
        with open(self.disc, "wb") as f:
            f.write(b"WBFS" + bytes(4096))
        with windows_install() as install:
            shutil.copy2(ARGS.python, install.write("python/python.exe"))
            shutil.copy2(ARGS.build_script, install.write("tools/quillmarch_build.py"))
            log = self.set_up(install, "pace=0.5,windows,fail=The disc image could not be read", "wine_setup_failed")
            self.assertIn("ERROR: The disc image could not be read", log)
            self.assertIn('"--wbfs", "%s"' % self.disc, log)  # the typed path, as the script got it
            self.assertTrue(self.status(install).startswith("brawl: Set up"))
            # The failed build extracted the disc first: SET UP builds again without asking for it.
            log = self.set_up(install, "pace=0.5,windows", "wine_setup", pick=False)
            self.assertIn("## Done", log)
            self.assertEqual(self.status(install), "brawl: READY")


    def test_pplus_asks_for_the_disc_then_the_mod_download(self):
        folder = os.path.join(self.prefix.prefix.path, "downloads")
        os.makedirs(folder)
        disc, mod = os.path.join(folder, "Brawl (USA).wbfs"), os.path.join(folder, "Project+ v3.2.1.zip")
        for path in (disc, mod):
            with open(path, "wb") as f:
                f.write(bytes(4096))
        with windows_install() as install:
            shutil.copy2(ARGS.python, install.write("python/python.exe"))
            shutil.copy2(ARGS.build_script, install.write("tools/quillmarch_build.py"))
            env = dict(QM_STANDIN_PYTHON_HOST="/usr/bin/python3", QM_STANDIN_BUILD="windows",
                       QM_STANDIN_GAME_EXE=ARGS.game)
            window = Window(self, install, self.prefix, env=env)
            try:
                window.click(HOME["pplus"])
                window.probe("click", *HOME["play"])  # SET UP
                self.answer_dialog("Pick your Super Smash Bros. Brawl (USA) disc image", disc)
                time.sleep(1.0)  # the window that asks how the mod is kept, once the dialog has gone
                window.click(MOD_SOURCE["file"])
                self.answer_dialog("Pick your Project+ v3.2.1 (Wii) download (.zip, .rar or .7z)", mod)
                log = lambda: read_or_empty(install.path("logs/setup_pplus.log"))
                self.assertTrue(wait_for(lambda: "## Done" in log() or "ERROR: " in log(), 90), log())
                time.sleep(1.5)  # the card takes the build's end within a frame or two
                window.shot("wine_setup_pplus_ended")
            finally:
                window.close()
            self.assertIn("## Done", log())
            self.assertIn('"--wbfs", "%s"' % disc, log())
            self.assertIn('"--mod", "%s"' % mod, log())
            self.assertEqual(self.status(install, "pplus"), "pplus: READY")

    def answer_dialog(self, title, path):
        """Types the path into Wine's file dialog of that title, as a person would, with Return."""
        dialog = wait_for(lambda: viewable_window(DISPLAY, ARGS.probe, title=title), timeout=60)
        self.assertIsNotNone(dialog, "no file dialog titled %r" % title)
        time.sleep(1.0)  # its controls
        typed = subprocess.run([ARGS.probe, "type", dialog[0], windows_path(path) + "\n"], env=DISPLAY.env(),
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(typed.returncode, 0, typed.stderr)
        self.assertTrue(wait_for(lambda: viewable_window(DISPLAY, ARGS.probe, title=title) is None, 30),
                        "the file dialog stayed")


class OnlineMatch(unittest.TestCase):
    """Two people, each with launcher.exe in a prefix, a network namespace (the game's ports are
    fixed) and a display of their own, and tw_net.exe with the stand-in runtime DLL: the host hosts
    a private room and copies its code, the guest types it in and joins, the host starts the match."""

    HUB_PORT = 27900  # where the hub is on each namespace's loopback

    def setUp(self):
        need_namespaces(self)
        self.folder = tempfile.mkdtemp(prefix="qm_wine_match_")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.hub_path = os.path.join(self.folder, "hub.sock")
        ports = os.path.join(self.folder, "ports")
        hub = subprocess.Popen([sys.executable, ARGS.hub, "--port-file", ports, "--unix", self.hub_path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, hub)
        self.assertTrue(wait_for(lambda: os.path.exists(ports), 20), "the hub did not start")
        with open(ports) as f:
            self.hub_control = int(f.read().split()[1])

    def tell_hub(self, line):
        with socket.create_connection(("127.0.0.1", self.hub_control), timeout=10) as control:
            control.sendall(line.encode() + b"\n")
            return control.makefile().readline().strip()

    def person(self, steam_id, name):
        """One person's launcher, shown with its online window open and signed in to Steam."""
        display = Xvfb()
        self.addCleanup(display.close)
        namespace = Namespace(self)
        # The hub's socket path crosses namespaces; the stand-in runtime under Wine reaches it
        # through this namespace's loopback.
        namespace.start(self, ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.HUB_PORT,
                               "UNIX-CONNECT:" + self.hub_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        prefix = Prefix(self, display=display, namespace=namespace)
        install = windows_install()
        self.addCleanup(install.remove)
        install.make_ready(ARGS.game)
        for name_ in ("tw_net.exe", "steam_api64.dll"):
            shutil.copy2(os.path.join(ARGS.tw_net_dir, name_), install.path("runtime/build/" + name_))
        # The game loads for a while before it plays its role, so that its launcher is seen hidden.
        env = dict(QM_STEAM_HUB=str(self.HUB_PORT), QM_STEAM_ID=str(steam_id), QM_STEAM_NAME=name,
                   QM_STANDIN_GAME="stay=4000")
        window = Window(self, install, prefix, env=env, display=display)
        self.addCleanup(window.close)
        window.click(HOME["online"])
        time.sleep(1.0)  # a window's first frames take no clicks; a busy machine draws few a second
        window.click(ONLINE["connect"])
        # Signed in once the service has told the launcher who the user is.
        self.assertTrue(wait_for(lambda: "-> ME " in read_or_empty(install.path("logs/tw_net.log")), 60),
                        read_or_empty(install.path("logs/tw_net.log")))
        time.sleep(0.5)  # the frame that shows it
        return window, install

    def test_a_private_room_by_code_then_a_match(self):
        host, host_install = self.person(76561198000000041, "Wine Ann")
        guest, guest_install = self.person(76561198000000042, "Wine Bob")
        host.shot("wine_online_signed_in")
        host.click(ONLINE["private"])
        host.click(ONLINE["host"])
        # The room's code, in its colour, beside Copy.
        self.assertTrue(wait_for(lambda: host.colour((480, 205, 90, 20), CODE_TEXT) > 20, 60), "no room code shown")
        host.shot("wine_online_hosting")
        host.click(ONLINE["copy"])
        code = wait_for(lambda: host.clipboard(), 20)
        self.assertRegex(code or "", r"^[A-HJKMNP-Z2-9]{3}-[A-HJKMNP-Z2-9]{3}$")  # the codes' alphabet
        guest.click(ONLINE["code"])
        guest.probe("type", code + "\n")  # Return joins, as the button does
        self.assertTrue(wait_for(lambda: self.tell_hub("members") == "2", 60), "the guest did not join")
        guest.shot("wine_online_joined")
        # Start is offered once the host's service has named the guest.
        self.assertTrue(wait_for(lambda: "-> PEER " in read_or_empty(host_install.path("logs/tw_net.log")), 30),
                        "the host was not told of the guest")
        time.sleep(0.5)  # the frame that shows it
        host.shot("wine_online_room_of_two")
        host.click(ONLINE["start"])
        hidden, people = set(), {"host": host, "guest": guest}  # each display numbers its windows alike
        logs = lambda: "\n".join(["%s:\n%s" % (path, read_or_empty(install.path(path))[-2000:])
                                  for install in (host_install, guest_install)
                                  for path in ("logs/tw_net.log", "logs/brawl.log")] +
                                 ["%s's launcher (exit %s): %s" % (w, people[w].process.poll(),
                                                                  read_or_empty(people[w].output)[-2000:])
                                  for w in people])
        # Hidden while the launcher runs on: a launcher that is gone hides nothing.
        self.assertTrue(wait_for(lambda: hidden.update(w for w in people if people[w].process.poll() is None and
                                                       not people[w].viewable()) or len(hidden) == 2, 60),
                        "a window stayed while its game ran\n" + logs())
        back = set()
        wait_for(lambda: back.update(w for w in people if people[w].viewable()) or len(back) == 2, 120)
        self.assertEqual(back, {"host", "guest"}, "a window did not come back\n" + logs())
        # Each online window ends with "The match is over." under its Connect button: the plain
        # message colour, not the error colour of a lost service or a game that stopped.
        for role, window in people.items():
            # About 90 pixels for that line; white text's edges give about 30 anywhere.
            self.assertTrue(wait_for(lambda: window.colour(ONLINE_MESSAGE, MESSAGE_TEXT) > 60, 30), role + logs())
            self.assertEqual(window.colour(ONLINE_MESSAGE, ERROR_TEXT), 0, role)
            window.shot("wine_online_match_over_" + role)
        for role, install in (("host", host_install), ("join", guest_install)):
            game = read_or_empty(install.path("logs/brawl.log"))
            self.assertIn("\nTW_NET=%s\n" % role, game)
            self.assertIn("\nTW_NET_PLAYERS=2\n", game)
            self.assertIn("got: from player" if role == "host" else "got: from host to player 1", game)
            self.assertIn("online done", game)


class Update(unittest.TestCase):
    """The update as a Windows user gets it: the launcher's own update host (compiled in) answers
    from the stand-in release server, which that name reaches in a namespace of the test's own (its
    /etc/hosts, and port 443 on its loopback); its certificate authority is trusted in the prefix
    only. The release is this build's signed installer; the install is an older version."""

    def setUp(self):
        need_namespaces(self)
        self.folder = tempfile.mkdtemp(prefix="qm_wine_update_")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.host, _, port = update_host().partition(":")
        self.port = port or "443"
        hosts = os.path.join(self.folder, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost %s\n" % self.host)
        self.namespace = Namespace(self, hosts=hosts)
        self.prefix = Prefix(self, namespace=self.namespace)

    def test_the_updates_window_downloads_and_hands_over_to_the_new_version(self):
        name = "Quillmarch-Setup-v%s.exe" % ARGS.version
        installer = os.path.join(ARGS.packages, name)
        if not (os.path.exists(installer) and os.path.exists(installer + ".minisig")):
            reason = "no signed %s (scripts/package makes it)" % name
            if os.environ.get("CI"):
                self.fail(reason)
            self.skipTest(reason)
        server = os.path.join(self.folder, "server")
        os.makedirs(server)
        url = "https://%s/dl/%s" % (update_host(), name)
        release = {"tag_name": "v" + ARGS.version, "body": "What is new in this version.",
                   "assets": [{"name": name, "browser_download_url": url},
                              {"name": name + ".minisig", "browser_download_url": url + ".minisig"}]}
        with open(os.path.join(server, "plan.json"), "w") as f:
            json.dump({"/api/v1/repos/Brindlework/Quillmarch/releases/latest": {"body": json.dumps(release)},
                       "/dl/" + name: {"file": installer}, "/dl/" + name + ".minisig": {"file": installer + ".minisig"}},
                      f)
        self.namespace.start(self, [sys.executable, ARGS.release_server, "--dir", server, "--port", self.port,
                                    "--name", self.host], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(server, "port")), 30), "no release server")
        trusted = self.prefix.wine([ARGS.trust_ca, windows_path(os.path.join(server, "ca.pem"))], timeout=120)
        self.assertEqual(trusted.returncode, 0, trusted.stderr)
        with windows_install(version="0.0.9") as install:
            window = Window(self, install, self.prefix)
            try:
                # The launcher asks for the latest release as it starts; the answer turns the home
                # screen's Updates button into the green "Update available!".
                self.assertTrue(wait_for(lambda: window.colour(HOME_UPDATES_BUTTON, OFFERED) > 1000, 60),
                                "no update offered:\n" + read_or_empty(os.path.join(server, "requests.log")))
                window.click(HOME["updates"])
                window.shot("wine_update_available")
                window.click(UPDATES["install"])
                # The launcher hands over to the installer and ends; the installer starts the new one.
                self.assertTrue(wait_for(lambda: window.process.poll() is not None, 120),
                                "the launcher did not hand over")
                self.assertEqual(window.process.returncode, 0)
            finally:
                window.close()
            self.assertTrue(wait_for(lambda: read_or_empty(install.path("VERSION")).strip() == ARGS.version, 180),
                            "the install is not the new version")
            again = wait_for(lambda: viewable_window(DISPLAY, ARGS.probe), 120)
            self.assertIsNotNone(again, "the new version did not start")
            # The installer's launcher replaced the one the install had, and it started: it took the
            # hand-over's record.
            self.assertFalse(filecmp.cmp(install.launcher, ARGS.launcher, shallow=False))
            self.assertTrue(wait_for(lambda: not os.path.exists(install.path("update.pending")), 30))
            time.sleep(1.0)  # its first frames
            shot = subprocess.run([ARGS.probe, "shot", again[0], os.path.join(ARGS.screenshots,
                                                                               "wine_update_new_version.png")],
                                  env=DISPLAY.env(), capture_output=True, timeout=30)
            self.assertEqual(shot.returncode, 0, shot.stderr)
            # The person closes it; the installer started it, so the prefix's server says when it and
            # every other program of the prefix have ended, before the install goes.
            closed = subprocess.run([ARGS.probe, "close", again[0]], env=DISPLAY.env(), capture_output=True,
                                    timeout=30)
            self.assertEqual(closed.returncode, 0, closed.stderr)
            ended = subprocess.run([WINESERVER, "-w"], env=self.prefix.env(), capture_output=True, timeout=60)
            self.assertEqual(ended.returncode, 0, ended.stderr)
            requests = read(os.path.join(server, "requests.log"))
            self.assertIn("GET /dl/%s " % name, requests)
            self.assertIn("GET /dl/%s.minisig " % name, requests)


class HighDensity(unittest.TestCase):
    def setUp(self):
        # 144 dots per inch: 150 %, where Wine's user32 reads it.
        self.prefix = Prefix(self, registry=[("HKCU\\Control Panel\\Desktop", "LogPixels", "REG_DWORD", "144")])

    def test_per_monitor_awareness_and_the_windows_at_150_percent(self):
        manifest = embedded_manifest(ARGS.launcher)
        self.assertIsNotNone(manifest, "launcher.exe has no manifest")
        settings = {element.tag: (element.text or "").strip() for element in ElementTree.fromstring(manifest).iter()}
        awareness = settings.get("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness", "")
        self.assertEqual(awareness.split(",")[0].strip(), "PerMonitorV2")
        self.assertEqual(settings.get("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware"), "true/pm")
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
                window.click(ONLINE["close"])
                window.click(HOME["updates"])
                window.shot("wine_150_updates")
            finally:
                window.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("launcher", "sdl", "game", "probe", "steam-client", "seven-zip", "python", "build-script",
                 "tw-net-dir", "hub", "release-server", "trust-ca", "packages", "version", "update-host", "screenshots"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--except", dest="excluded", action="append", default=[],
                        help="leave out this test class (CTest runs it as an entry of its own)")
    ARGS, rest = parser.parse_known_args()
    for name in ("launcher", "sdl", "game", "probe", "steam_client", "seven_zip", "python", "build_script",
                 "tw_net_dir", "hub", "release_server", "trust_ca", "packages", "screenshots"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if not WINE:
        sys.exit(cannot_run("no Wine on this machine"))
    for path in (ARGS.launcher, ARGS.game, ARGS.steam_client, ARGS.seven_zip, ARGS.python, ARGS.trust_ca,
                 os.path.join(ARGS.tw_net_dir, "tw_net.exe"), os.path.join(ARGS.tw_net_dir, "steam_api64.dll")):
        if not os.path.exists(path):
            print("failed: Wine is here but %s is not (the windows preset builds it)" % path)
            sys.exit(1)
    DISPLAY = Xvfb()
    try:
        if ARGS.excluded and not rest:
            rest = [name for name, value in list(globals().items()) if isinstance(value, type) and
                    issubclass(value, unittest.TestCase) and name not in ARGS.excluded]
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        code = 0 if program.result.wasSuccessful() else 1
    finally:
        DISPLAY.close()
    sys.exit(code)

#!/usr/bin/env python3
"""The release packages that scripts/package made: the Linux installer run as the launcher's update
hand-over runs it, into a folder with spaces, its menu entry, user files kept over a second install,
its uninstaller, a cut installer refused, an update on a full disk leaving the old install whole;
the tarball, the signatures, no test equipment in any package; a launcher that updates itself with
this build's installer and comes back; and under Wine the Windows installer run with the hand-over's
exact command line, a second install over the first, an update that cannot write rolled back, and
the uninstaller."""
import argparse
import glob
import hashlib
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

from e2e_support import Xvfb, cannot_run, end_process, pids_running, wait_for
from wine_support import WINE, WinePrefix, windows_path

ARGS = None
SWITCHES = ["/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/MERGETASKS=!buildtools"]
# The keys the tests sign with; test builds and these packages trust "test".
KEYS = None
# What the user made in an install; brawl's game build lives beside the launcher.
USER_FILES = {"settings.ini": "master=40\r\n", "launcher.ini": "version=pplus\n", "logs/brawl.log": "played\n",
              "runtime/build/game.dll": "brawl's game build", "runtime/build/quillmarch_version.txt": "0.1.0\n",
              "runtime/build_pplus/game.dll": "a game build"}


def package(suffix):
    """This build's package (scripts/package removes those of other versions)."""
    path = os.path.join(ARGS.packages, "Quillmarch-Setup-v%s%s" % (ARGS.version, suffix))
    return path if os.path.exists(path) else None


def version_of(path):
    return os.path.basename(path)[len("Quillmarch-Setup-v"):-4]


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


_NEXT = {}


def next_packages(test):
    """The next release: this build's packages stamped with the next version, made once, with a
    stand-in Steamworks SDK folder whose runtime libraries must land beside tw_net."""
    if "out" not in _NEXT:
        version = next_version_of(ARGS.version)
        folder = tempfile.mkdtemp(prefix="qm_next_release_")
        sdk = os.path.join(folder, "sdk", "redistributable_bin")
        for name in ("linux64/libsteam_api.so", "win64/steam_api64.dll"):
            os.makedirs(os.path.dirname(os.path.join(sdk, name)), exist_ok=True)
            with open(os.path.join(sdk, name), "w") as f:
                f.write("the Steam runtime library " + name)
        out = os.path.join(folder, "packages")
        made = subprocess.run([os.path.join(ARGS.source, "scripts", "package"), *sign_options(),
                               "--steam-sdk", os.path.join(folder, "sdk"), "--version", version, "--out", out]
                              + ([] if WINE else ["--linux-only"]), capture_output=True, text=True, timeout=900)
        _NEXT.update(out=out, version=version, made=made)
    test.assertEqual(_NEXT["made"].returncode, 0, _NEXT["made"].stdout + _NEXT["made"].stderr)
    return _NEXT["out"], _NEXT["version"]


def sign_options():
    return ["--signing-key", os.path.join(ARGS.update_keys, "test.key"),
            "--public-key", os.path.join(ARGS.update_keys, "test.pub")]


def end_restarted_launcher(test, program):
    """An install made with /SILENT starts its launcher again: it must come, and is ended by its id."""
    found = wait_for(lambda: pids_running(program), 30)
    test.assertTrue(found, "the launcher did not start again after the install")
    for pid in found:
        os.kill(pid, 9)


def started_as(program):
    """Ids of the running processes started with `program` as their first argument."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                first = f.read().split(b"\0")[0]
            with open("/proc/%s/stat" % entry) as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            continue
        if first == program.encode() and not zombie:
            found.append(int(entry))
    return found


def tree_digest(root):
    """Every file under `root` with its size and a digest of its bytes."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[os.path.relpath(path, root)] = "-> " + os.readlink(path)
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


def write_user_files(root):
    for name, text in USER_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "w", newline="") as f:
            f.write(text)


class LinuxInstaller(unittest.TestCase):
    def setUp(self):
        self.run_file = package(".run")
        self.assertTrue(self.run_file, "no .run package of version " + ARGS.version)
        self.tmp = tempfile.TemporaryDirectory()
        # Spaces, and what a desktop entry and a process pattern must escape.
        self.install = os.path.join(self.tmp.name, "My Games", "Quillmarch 100% (2)")
        self.data = os.path.join(self.tmp.name, "data")
        # A launcher that an install starts again lives, windowless, until the test ends it.
        self.env = dict(os.environ, HOME=self.tmp.name, XDG_DATA_HOME=self.data, SDL_VIDEO_DRIVER="offscreen")

    def tearDown(self):
        self.tmp.cleanup()

    def run_installer(self, run_file=None, switches=None):
        result = subprocess.run([run_file or self.run_file, *(switches or SWITCHES), "/DIR=" + self.install],
                                env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        if result.returncode == 0 and not switches:
            end_restarted_launcher(self, os.path.join(self.install, "runtime/build/launcher"))
        return result

    def test_installs_reinstalls_uninstalls_and_keeps_user_files(self):
        self.assertEqual(self.run_installer().returncode, 0)
        for name in ("runtime/build/launcher", "runtime/build/tw_net", "runtime/res/icon.png",
                     "runtime/res/launcher_bg.jpg", "installer/art/background.jpg", "installer/art/logo.jpg",
                     "installer/art/capsule.jpg", "VERSION", "uninstall"):
            self.assertTrue(os.path.isfile(os.path.join(self.install, name)), name)
        self.assertTrue(glob.glob(os.path.join(self.install, "runtime/build/libSDL3.so*")))
        for folder in ("tools", "logs"):
            self.assertTrue(os.path.isdir(os.path.join(self.install, folder)))
        self.assertEqual(read(os.path.join(self.install, "VERSION")).strip(), version_of(self.run_file))
        self.assertFalse(os.path.exists(os.path.join(self.install, ".quillmarch-staging")))

        # The launcher runs from it (SDL found beside it) and reports each game.
        status = subprocess.run([os.path.join(self.install, "runtime/build/launcher"), "--status"],
                                env=dict(self.env, SDL_VIDEO_DRIVER="offscreen"),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("brawl: ", read(os.path.join(self.install, "logs", "status.txt")))
        os.remove(os.path.join(self.install, "logs", "status.txt"))

        entry = os.path.join(self.data, "applications", "quillmarch.desktop")
        icon = os.path.join(self.data, "icons/hicolor/128x128/apps/quillmarch.png")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn('Exec="%s/runtime/build/launcher"' % self.install.replace("%", "%%"), read(entry))
        self.assertIn("StartupWMClass=quillmarch\n", read(entry))  # the class the launcher gives its window
        self.assertTrue(os.path.isfile(icon))

        # Again over it: program files come back as shipped, the user's stay as they were.
        write_user_files(self.install)
        with open(os.path.join(self.install, "runtime/res/launcher_bg.jpg"), "w") as f:
            f.write("damaged")
        self.assertEqual(self.run_installer().returncode, 0)
        for name, text in USER_FILES.items():
            with open(os.path.join(self.install, name), newline="") as f:
                self.assertEqual(f.read(), text, name)
        self.assertGreater(os.path.getsize(os.path.join(self.install, "runtime/res/launcher_bg.jpg")), 1000)

        # The uninstaller takes the program, the menu entry and the icon, and keeps the user's files;
        # with --all it takes those too.
        removed = subprocess.run([os.path.join(self.install, "uninstall")], env=self.env, capture_output=True,
                                 text=True, timeout=60)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        left = {os.path.relpath(os.path.join(f, n), self.install) for f, _, names in os.walk(self.install)
                for n in names}
        self.assertEqual(left, set(USER_FILES))
        self.assertFalse(os.path.exists(entry) or os.path.exists(icon))
        with open(os.path.join(self.install, "uninstall"), "w") as f:  # an earlier uninstaller, kept by hand
            f.write("")
        self.assertEqual(self.run_installer(switches=["/VERYSILENT"]).returncode, 0)
        self.assertFalse(pids_running(os.path.join(self.install, "runtime/build/launcher")))  # nothing started
        # --all takes Quillmarch's own things, never what else the folder holds.
        with open(os.path.join(self.install, "my notes.txt"), "w") as f:
            f.write("mine")
        removed = subprocess.run([os.path.join(self.install, "uninstall"), "--all"], env=self.env,
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertEqual(os.listdir(self.install), ["my notes.txt"])

    def test_a_cut_installer_installs_nothing(self):
        cut = os.path.join(self.tmp.name, "cut.run")
        with open(self.run_file, "rb") as f, open(cut, "wb") as g:
            data = f.read()
            g.write(data[:len(data) - 4096])
        os.chmod(cut, 0o755)
        result = self.run_installer(cut)
        self.assertEqual(result.returncode, 1)
        self.assertIn("this installer is incomplete (its download was cut short)", result.stderr)
        self.assertFalse(os.path.exists(self.install))

    def test_an_update_on_a_full_disk_leaves_the_old_install_whole(self):
        """In a mount namespace of its own: the install on a small disk that holds it once, then the
        next version's installer, which cannot unpack beside it."""
        if os.geteuid() != 0:
            self.skipTest("a disk of its own needs root")
        out, version = next_packages(self)
        disk = os.path.join(self.tmp.name, "disk")
        install = os.path.join(disk, "Quillmarch")
        os.makedirs(disk)
        installed = subprocess.run([self.run_file, "/VERYSILENT", "/DIR=" + os.path.join(self.tmp.name, "probe")],
                                   env=self.env, capture_output=True, timeout=120)
        self.assertEqual(installed.returncode, 0)
        size = sum(os.lstat(os.path.join(f, n)).st_size
                   for f, _, names in os.walk(os.path.join(self.tmp.name, "probe")) for n in names)
        script = """set -e
mount -t tmpfs -o size=%d tmpfs "$DISK"
"$CURRENT" /VERYSILENT "/DIR=$INSTALL" >/dev/null
python3 -c 'import json, sys; sys.path.insert(0, sys.argv[1]); import packages_test as p; print(json.dumps(p.tree_digest(sys.argv[2])))' "$HERE" "$INSTALL" > "$OUT/before.json"
set +e
"$NEXT" /SILENT "/DIR=$INSTALL" 2> "$OUT/next.err"
echo $? > "$OUT/next.code"
set -e
python3 -c 'import json, sys; sys.path.insert(0, sys.argv[1]); import packages_test as p; print(json.dumps(p.tree_digest(sys.argv[2])))' "$HERE" "$INSTALL" > "$OUT/after.json"
""" % (size * 3 // 2)
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script], env=dict(
            self.env, DISK=disk, INSTALL=install, CURRENT=self.run_file, NEXT=os.path.join(
                out, "Quillmarch-Setup-v%s.run" % version), OUT=self.tmp.name, HERE=os.path.dirname(__file__)),
            capture_output=True, text=True, timeout=300)
        if result.returncode != 0 and "mount" in result.stderr:
            self.skipTest("no mount of its own here: " + result.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The failed hand-over brings the earlier launcher back. It runs on the namespace's disk, where
        # its path resolves only inside, so it is found by its command line and ended by its id.
        program = os.path.join(install, "runtime", "build", "launcher")
        came_back = wait_for(lambda: started_as(program), 30)
        self.assertTrue(came_back, "the earlier launcher did not come back")
        for pid in came_back:
            os.kill(pid, 9)
        self.assertTrue(wait_for(lambda: not started_as(program), 10))
        self.assertEqual(read(os.path.join(self.tmp.name, "next.code")).strip(), "1")
        self.assertIn("is the disk full?", read(os.path.join(self.tmp.name, "next.err")))
        before = json.loads(read(os.path.join(self.tmp.name, "before.json")))
        after = json.loads(read(os.path.join(self.tmp.name, "after.json")))
        self.assertIn("runtime/build/launcher", before)
        self.assertEqual(after, before)  # every file as it was, nothing staged left

    def test_a_launcher_updates_itself_with_this_installer(self):
        out, next_version = next_packages(self)
        env = dict(os.environ, QM_PACKAGE_CURRENT=self.run_file, QM_PACKAGE_NEXT_VERSION=next_version,
                   QM_PACKAGE_NEXT=os.path.join(out, "Quillmarch-Setup-v%s.run" % next_version))
        result = subprocess.run([ARGS.unit_tests, "--gtest_filter=UpdateFlow.AReleaseInstallerReplacesTheInstall"],
                                env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:])
        self.assertNotIn("[  SKIPPED ]", result.stdout)


class Contents(unittest.TestCase):
    def test_tarball_signatures_and_no_test_equipment(self):
        tarball = os.path.join(ARGS.packages, "Quillmarch-v%s-linux-x86_64.tar.gz" % ARGS.version)
        with tarfile.open(tarball) as tar:
            names = tar.getnames()
        self.assertIn("Quillmarch/runtime/build/launcher", names)
        self.assertIn("Quillmarch/VERSION", names)
        for name in names:
            base = os.path.basename(name).lower()
            self.assertFalse(base.startswith(("tarnwick", "libsteam_api", "steam_api", "quillmarch_build")), name)
        # Each installer is signed by the key its launcher trusts, naming the file as published.
        for suffix in (".run", ".exe"):
            installer = package(suffix)
            if not installer:
                continue
            check = subprocess.run(["minisign", "-V", "-p", os.path.join(ARGS.update_keys, "test.pub"), "-m",
                                    installer], capture_output=True, text=True, timeout=60)
            self.assertEqual(check.returncode, 0, check.stderr)
            self.assertIn("file:" + os.path.basename(installer), check.stdout)

    def test_a_release_needs_its_key_and_the_steam_runtime(self):
        script = os.path.join(ARGS.source, "scripts", "package")
        for options, message in (([], "no signing key"),
                                 (sign_options(), "--steam-sdk"),
                                 (sign_options() + ["--steam-sdk", ARGS.packages], "no linux64/libsteam_api.so")):
            result = subprocess.run([script, *options, "--out", tempfile.gettempdir()], capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(message, result.stderr)


class WindowsInstaller(unittest.TestCase):
    def setUp(self):
        if not WINE:
            self.skipTest("no Wine on this machine")
        self.exe = package(".exe")
        self.assertTrue(self.exe, "no .exe package of version " + ARGS.version)
        self.tmp = tempfile.TemporaryDirectory()
        self.install = os.path.join(self.tmp.name, "Quillmarch Games")

    def tearDown(self):
        self.tmp.cleanup()

    def wine(self, args, **kwargs):
        return subprocess.run([WINE, *args], env=PREFIX.env(), capture_output=True, timeout=300, **kwargs)

    def install_with_the_hand_over_command_line(self):
        # Exactly as the launcher builds it: the switches close the installer's quote and open the
        # folder's.
        command = ('"' + windows_path(self.exe) + '" /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS '
                   '/MERGETASKS="!buildtools" /DIR="' + windows_path(self.install) + '"')
        # Not captured: the launcher the installer starts again would hold the pipes open.
        result = subprocess.run([WINE, ARGS.run_command_line, command], env=PREFIX.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=300)
        self.assertEqual(result.returncode, 0)
        # The hand-over's /SILENT brings the launcher back; it is ended with the prefix's programs.
        self.assertTrue(wait_for(lambda: wine_pids("launcher.exe"), 60), "the launcher did not start again")
        PREFIX.stop()

    def installed_files(self):
        found = set()
        for folder, _, files in os.walk(self.install):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), self.install).replace(os.sep, "/"))
        return found

    def test_installs_reinstalls_and_uninstalls(self):
        self.install_with_the_hand_over_command_line()
        shipped = self.installed_files()
        for name in ("runtime/build/launcher.exe", "runtime/build/SDL3.dll", "runtime/build/tw_net.exe",
                     "runtime/res/icon.ico", "runtime/res/launcher_bg.jpg", "installer/art/background.jpg",
                     "VERSION", "uninstall.exe"):
            self.assertIn(name, shipped)
        self.assertFalse([n for n in shipped if "steam_api" in n.lower() or "tarnwick" in n.lower()])
        self.assertEqual(read(os.path.join(self.install, "VERSION")).strip(), version_of(self.exe))
        status = self.wine([os.path.join(self.install, "runtime", "build", "launcher.exe"), "--status"])
        self.assertEqual(status.returncode, 0)
        self.assertIn("brawl: ", read(os.path.join(self.install, "logs", "status.txt")))
        os.remove(os.path.join(self.install, "logs", "status.txt"))

        write_user_files(self.install)
        self.install_with_the_hand_over_command_line()
        for name, text in USER_FILES.items():
            with open(os.path.join(self.install, name), newline="") as f:
                self.assertEqual(f.read(), text, name)

        # The Start-menu entry and the size of the install are there after an install over one.
        self.assertTrue(self.start_menu())
        size = self.wine(["reg", "query", UNINSTALL_KEY, "/v", "EstimatedSize"]).stdout.decode(errors="replace")
        self.assertRegex(size, r"EstimatedSize\s+REG_DWORD\s+0x[0-9a-f]{3,}")

        self.wine([os.path.join(self.install, "uninstall.exe"), "/S"])
        # The uninstaller copies itself away and runs from there: it is done when the install holds
        # only the user's files and the folders it must keep.
        kept_folders = {"logs", "runtime", "runtime/build", "runtime/build_pplus"}  # emptied ones go
        folders = lambda: {os.path.relpath(f, self.install) for f, _, _ in os.walk(self.install)} - {"."}
        wait_for(lambda: self.installed_files() == set(USER_FILES) and folders() == kept_folders and
                 not self.start_menu(), 60)
        self.assertEqual(self.installed_files(), set(USER_FILES))
        self.assertEqual(folders(), kept_folders)
        self.assertFalse(self.start_menu())

    def start_menu(self):
        return glob.glob(os.path.join(PREFIX.path, "drive_c/users/*/AppData/Roaming/Microsoft/Windows/"
                                                   "Start Menu/Programs/Quillmarch/Quillmarch.lnk"))

    def test_an_update_that_cannot_write_rolls_back(self):
        """The next version over this one when the last of its files cannot be replaced: the
        installer ends with an error and the install is as it was, file for file. (The tests run as
        root, for whom no permission blocks a write, and Wine lets open files be renamed; a folder
        where the installer keeps that file's earlier copy stops it as surely.)"""
        out, version = next_packages(self)
        self.install_with_the_hand_over_command_line()
        blocker = os.path.join(self.install, "runtime", "res", "launcher_bg.jpg.qm-old")
        os.makedirs(os.path.join(blocker, "in the way"))
        before = tree_digest(self.install)
        result = self.wine([os.path.join(out, "Quillmarch-Setup-v%s.exe" % version), "/VERYSILENT",
                            "/DIR=" + windows_path(self.install)])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(tree_digest(self.install), before)
        self.assertFalse(os.path.exists(os.path.join(self.install, ".quillmarch-staging")))
        self.assertFalse(wine_pids("launcher.exe"))  # nothing started

    def test_a_launcher_updates_itself_with_this_installer(self):
        """The Windows hand-over end to end: WinHTTP against the stand-in release server (trusted in
        this prefix only), the download, the installer started with the launcher's own command line,
        and an install that is the next version afterwards."""
        out, next_version = next_packages(self)
        self.install_with_the_hand_over_command_line()
        folder = os.path.join(self.tmp.name, "server")
        os.makedirs(folder)
        server = subprocess.Popen([sys.executable, ARGS.release_server, "--dir", folder],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            port_file = os.path.join(folder, "port")
            deadline = time.monotonic() + 30
            while not os.path.exists(port_file) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(port_file) as f:
                port = int(f.read().split()[0])
            name = "Quillmarch-Setup-v%s.exe" % next_version
            url = "https://localhost:%d/dl/%s" % (port, name)
            release = {"tag_name": "v" + next_version,
                       "assets": [{"browser_download_url": url}, {"browser_download_url": url + ".minisig"}]}
            with open(os.path.join(folder, "plan.json"), "w") as f:
                json.dump({"/api/v1/repos/next/repo/releases/latest": {"body": json.dumps(release)},
                           "/dl/" + name: {"file": os.path.join(out, name)},
                           "/dl/" + name + ".minisig": {"file": os.path.join(out, name + ".minisig")}}, f)
            trusted = self.wine([ARGS.trust_ca, windows_path(os.path.join(folder, "ca.pem"))])
            self.assertEqual(trusted.returncode, 0, trusted.stderr)
            # Output into a file: the installer and the launcher it starts again inherit it, and a
            # pipe would stay open as long as they run.
            output = os.path.join(self.tmp.name, "hand_over.log")
            with open(output, "wb") as out_file:
                result = subprocess.run([WINE, ARGS.windows_unit_tests,
                                         "--gtest_filter=UpdateDownload.HandsOverToTheReleaseInstaller"],
                                        env=PREFIX.env(dict(QM_TEST_UPDATE_HOST="localhost:%d" % port,
                                                            QM_TEST_UPDATE_INSTALL=windows_path(self.install))),
                                        stdout=out_file, stderr=subprocess.STDOUT, timeout=300,
                                        cwd=os.path.dirname(ARGS.windows_unit_tests))
            out_text = read(output)
            self.assertEqual(result.returncode, 0, out_text[-4000:])
            self.assertNotIn("SKIPPED", out_text)
        finally:
            end_process(server)
        # The installer runs on after the hand-over; the version in its uninstall entry is its last write.
        def registered_version():
            query = self.wine(["reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmarch",
                               "/v", "DisplayVersion"])
            return query.stdout.decode(errors="replace")
        deadline = time.monotonic() + 120
        while "v" + next_version not in registered_version() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertIn("v" + next_version, registered_version())
        self.assertEqual(read(os.path.join(self.install, "VERSION")).strip(), next_version)
        # The launcher came back by itself, and the Steam runtime library is beside tw_net.
        self.assertTrue(wait_for(lambda: wine_pids("launcher.exe"), 60), "the launcher did not start again")
        PREFIX.stop()
        self.assertTrue(os.path.isfile(os.path.join(self.install, "runtime", "build", "steam_api64.dll")))
        status = self.wine([os.path.join(self.install, "runtime", "build", "launcher.exe"), "--status"])
        self.assertEqual(status.returncode, 0)
        self.assertIn("brawl: ", read(os.path.join(self.install, "logs", "status.txt")))


UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmarch"


def wine_pids(program):
    """Ids of the Wine processes whose command line names `program`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if program.encode() in f.read().lower():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def next_version_of(version):
    parts = version.split(".")
    return ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])


PREFIX = None


def main():
    global ARGS, PREFIX
    parser = argparse.ArgumentParser()
    for name in ("packages", "source", "unit-tests", "run-command-line", "version", "windows-unit-tests",
                 "release-server", "trust-ca", "update-keys"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    if not glob.glob(os.path.join(ARGS.packages, "Quillmarch-*")):
        sys.exit(cannot_run("no packages (scripts/package makes them)"))
    display = None
    if WINE and os.path.exists(ARGS.run_command_line):
        # The installer shows its progress with /SILENT, and the launcher it starts again a window.
        display = Xvfb()
        PREFIX = WinePrefix(display.env()).start()
    try:
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        code = 0 if program.result.wasSuccessful() else 1
    finally:
        if PREFIX:
            PREFIX.close()
        if display:
            display.close()
    sys.exit(code)


if __name__ == "__main__":
    main()

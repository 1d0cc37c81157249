#!/usr/bin/env python3
"""The release packages that scripts/package made: the Linux installer run as the launcher's update
hand-over runs it, into a folder with spaces, its menu entry, user files kept over a second install;
the tarball; no test equipment in any package; a launcher that updates itself with this build's
installer; and under Wine the Windows installer run with the hand-over's exact command line, a
second install over the first and the uninstaller."""
import argparse
import glob
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

from e2e_support import cannot_run, end_process, wait_for
from wine_support import WINE, WinePrefix, windows_path

ARGS = None
SWITCHES = ["/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/MERGETASKS=!buildtools"]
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
        self.env = dict(os.environ, HOME=self.tmp.name, XDG_DATA_HOME=self.data)

    def tearDown(self):
        self.tmp.cleanup()

    def run_installer(self):
        result = subprocess.run([self.run_file, *SWITCHES, "/DIR=" + self.install], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_installs_reinstalls_and_keeps_user_files(self):
        self.run_installer()
        for name in ("runtime/build/launcher", "runtime/build/tw_net", "runtime/res/icon.png",
                     "runtime/res/launcher_bg.jpg", "installer/art/background.jpg", "installer/art/logo.jpg",
                     "installer/art/capsule.jpg", "VERSION"):
            self.assertTrue(os.path.isfile(os.path.join(self.install, name)), name)
        self.assertTrue(glob.glob(os.path.join(self.install, "runtime/build/libSDL3.so*")))
        for folder in ("tools", "logs"):
            self.assertTrue(os.path.isdir(os.path.join(self.install, folder)))
        self.assertEqual(read(os.path.join(self.install, "VERSION")).strip(), version_of(self.run_file))

        # The launcher runs from it (SDL found beside it) and reports each game.
        status = subprocess.run([os.path.join(self.install, "runtime/build/launcher"), "--status"],
                                env=dict(self.env, SDL_VIDEO_DRIVER="offscreen"),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("brawl: ", read(os.path.join(self.install, "logs", "status.txt")))

        entry = os.path.join(self.data, "applications", "quillmarch.desktop")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn('Exec="%s/runtime/build/launcher"' % self.install.replace("%", "%%"), read(entry))
        self.assertTrue(os.path.isfile(os.path.join(self.data, "icons/hicolor/128x128/apps/quillmarch.png")))

        # Again over it: program files come back as shipped, the user's stay as they were.
        write_user_files(self.install)
        with open(os.path.join(self.install, "runtime/res/launcher_bg.jpg"), "w") as f:
            f.write("damaged")
        self.run_installer()
        for name, text in USER_FILES.items():
            with open(os.path.join(self.install, name), newline="") as f:
                self.assertEqual(f.read(), text, name)
        self.assertGreater(os.path.getsize(os.path.join(self.install, "runtime/res/launcher_bg.jpg")), 1000)

    def test_a_launcher_updates_itself_with_this_installer(self):
        next_version = next_version_of(ARGS.version)
        out = os.path.join(self.tmp.name, "next")
        made = subprocess.run([os.path.join(ARGS.source, "scripts", "package"), "--version", next_version, "--out", out,
                               "--linux-only"], capture_output=True, text=True, timeout=900)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        env = dict(os.environ, QM_PACKAGE_CURRENT=self.run_file, QM_PACKAGE_NEXT_VERSION=next_version,
                   QM_PACKAGE_NEXT=os.path.join(out, "Quillmarch-Setup-v%s.run" % next_version))
        result = subprocess.run([ARGS.unit_tests, "--gtest_filter=UpdateFlow.AReleaseInstallerReplacesTheInstall"],
                                env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:])
        self.assertNotIn("[  SKIPPED ]", result.stdout)


class Contents(unittest.TestCase):
    def test_tarball_and_no_test_equipment(self):
        tarball = os.path.join(ARGS.packages, "Quillmarch-v%s-linux-x86_64.tar.gz" % ARGS.version)
        with tarfile.open(tarball) as tar:
            names = tar.getnames()
        self.assertIn("Quillmarch/runtime/build/launcher", names)
        self.assertIn("Quillmarch/VERSION", names)
        for name in names:
            base = os.path.basename(name).lower()
            self.assertFalse(base.startswith(("tarnwick", "libsteam_api", "steam_api", "quillmarch_build")), name)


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
        result = self.wine([ARGS.run_command_line, command])
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])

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

        self.wine([os.path.join(self.install, "uninstall.exe"), "/S"])
        # The uninstaller copies itself away and runs from there: it is done when the install holds
        # only the user's files and the folders it must keep.
        kept_folders = {"logs", "runtime", "runtime/build", "runtime/build_pplus"}  # emptied ones go
        folders = lambda: {os.path.relpath(f, self.install) for f, _, _ in os.walk(self.install)} - {"."}
        start_menu = lambda: glob.glob(os.path.join(PREFIX.path, "drive_c/users/*/AppData/Roaming/Microsoft/Windows/"
                                                    "Start Menu/Programs/Quillmarch"))
        wait_for(lambda: self.installed_files() == set(USER_FILES) and folders() == kept_folders and not start_menu(),
                 60)
        self.assertEqual(self.installed_files(), set(USER_FILES))
        self.assertEqual(folders(), kept_folders)
        self.assertFalse(start_menu())

    def test_a_launcher_updates_itself_with_this_installer(self):
        """The Windows hand-over end to end: WinHTTP against the stand-in release server (trusted in
        this prefix only), the download, the installer started with the launcher's own command line,
        and an install that is the next version afterwards."""
        next_version = next_version_of(ARGS.version)
        out = os.path.join(self.tmp.name, "next")
        made = subprocess.run([os.path.join(ARGS.source, "scripts", "package"), "--version", next_version, "--out",
                               out], capture_output=True, text=True, timeout=900)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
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
            release = {"tag_name": "v" + next_version, "assets": [{"browser_download_url": url}]}
            with open(os.path.join(folder, "plan.json"), "w") as f:
                json.dump({"/api/v1/repos/next/repo/releases/latest": {"body": json.dumps(release)},
                           "/dl/" + name: {"file": os.path.join(out, name)}}, f)
            trusted = self.wine([ARGS.trust_ca, windows_path(os.path.join(folder, "ca.pem"))])
            self.assertEqual(trusted.returncode, 0, trusted.stderr)
            result = subprocess.run([WINE, ARGS.windows_unit_tests,
                                     "--gtest_filter=UpdateDownload.HandsOverToTheReleaseInstaller"],
                                    env=PREFIX.env(dict(QM_TEST_UPDATE_HOST="localhost:%d" % port,
                                                        QM_TEST_UPDATE_INSTALL=windows_path(self.install))),
                                    capture_output=True, timeout=300, cwd=os.path.dirname(ARGS.windows_unit_tests))
            out_text = result.stdout.decode(errors="replace")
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
        status = self.wine([os.path.join(self.install, "runtime", "build", "launcher.exe"), "--status"])
        self.assertEqual(status.returncode, 0)
        self.assertIn("brawl: ", read(os.path.join(self.install, "logs", "status.txt")))


def next_version_of(version):
    parts = version.split(".")
    return ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])


PREFIX = None


def main():
    global ARGS, PREFIX
    parser = argparse.ArgumentParser()
    for name in ("packages", "source", "unit-tests", "run-command-line", "version", "windows-unit-tests",
                 "release-server", "trust-ca"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    if not glob.glob(os.path.join(ARGS.packages, "Quillmarch-*")):
        sys.exit(cannot_run("no packages (scripts/package makes them)"))
    if WINE and os.path.exists(ARGS.run_command_line):
        PREFIX = WinePrefix().start()
    try:
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        code = 0 if program.result.wasSuccessful() else 1
    finally:
        if PREFIX:
            PREFIX.close()
    sys.exit(code)


if __name__ == "__main__":
    main()

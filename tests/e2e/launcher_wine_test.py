"""End to end under Wine: launcher.exe, the Windows build, with the stand-in game as tarnwick.exe.
Its unit tests as a Windows program; headless play (environment, log rotation, working folder, exit
codes, the job that ends the game with the launcher); --status and --prepare in an install whose
path has spaces and non-ASCII letters; and its window under Xvfb."""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_support import Install, Xvfb, cannot_run, close_window, end_process, viewable_window, wait_for
from wine_support import WINE, WinePrefix, windows_path

ARGS = None
PREFIX = None
DISPLAY = None  # the run's Xvfb: every Wine process of the prefix gets it

# Unit tests that need what this Wine set-up lacks: Python for the stand-in build script, and a
# file dialog (Wine's would wait for a person).
UNIT_EXCLUDED = ["HomeWindow.ACardStaysSettingUpUntilItsBuildEnds",
                 "HomeWindow.PlayOnANotReadyGameRequestsSetUpAndStartsNothing"]


def windows_install(**kwargs):
    return Install(ARGS.launcher, exe=".exe", beside=[ARGS.sdl], **kwargs)


def wine(args, env=None, **kwargs):
    return subprocess.run([WINE, *args], env=PREFIX.env(env), capture_output=True, **kwargs)


def game_env(behaviour, **extra):
    return dict(QM_STANDIN_GAME=behaviour, VADUREZIZUVAZO="1", **extra)


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


class UnitTests(unittest.TestCase):
    def run_unit_tests(self, gtest_filter, timeout):
        """Runs the unit tests under Wine; returns the exit code and the output (kept on a timeout,
        so that the test that hung shows)."""
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen([WINE, ARGS.unit_tests, "--gtest_filter=" + gtest_filter], env=PREFIX.env(),
                                       stdout=out, stderr=subprocess.STDOUT, cwd=os.path.dirname(ARGS.unit_tests))
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                end_process(process)
                PREFIX.stop()
                code = "timed out"
            out.seek(0)
            return code, out.read().decode(errors="replace")

    def test_launcher_unit_tests(self):
        # Both runs fit within the CTest deadline of the whole file, with the other tests' time.
        code, out = self.run_unit_tests("-" + ":".join(UNIT_EXCLUDED), timeout=600)
        # Wine now and then fails to start a new process under load ("error 1359", an internal
        # error: the new process ended before it was set up). When that is all that failed in a
        # finished run, those tests run once more, alone.
        failed = sorted({name for name in re.findall(r"^\[  FAILED  \] ([^\s,]+)", out, re.M) if "." in name})
        count = re.search(r"^ ?(\d+) FAILED TESTS?\s*$", out, re.M)

        def wine_failure(name):
            start = re.search(r"^\[ RUN      \] %s\r?$" % re.escape(name), out, re.M)
            end = out.find("[  FAILED  ] " + name, start.end()) if start else -1
            return end >= 0 and "(error 1359)" in out[start.end():end]

        finished = re.search(r"^\[==========\] \d+ tests? from \d+ test suites? ran", out, re.M)
        if (code == 1 and finished and count and int(count.group(1)) == len(failed) and
                "FAILED TEST SUITE" not in out and all(wine_failure(name) for name in failed)):
            print("Wine could not start a process in %s; running them again" % ", ".join(failed), file=sys.stderr)
            code, out = self.run_unit_tests(":".join(failed), timeout=240)
        failures = "\n".join(line for line in out.splitlines() if "FAILED" in line or "Failure" in line)
        self.assertEqual(code, 0, failures + "\n...\n" + out[-6000:])
        self.assertIn("[  PASSED  ]", out)


class OnlineSignIn(unittest.TestCase):
    """The online window's Connect to Steam in the Windows build: tw_net.exe with the stand-in
    steam_api64.dll, started by the launcher's code under Wine, signs in to the stand-in hub on this
    machine and hosts a room (the unit test of that name, given the hub)."""

    def test_signs_in_and_hosts(self):
        folder = tempfile.mkdtemp(prefix="qm_wine_hub_")
        port_file = os.path.join(folder, "ports")
        hub = subprocess.Popen([sys.executable, ARGS.hub, "--port-file", port_file],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: os.path.exists(port_file), 20))
            with open(port_file) as ports:
                port = ports.read().split()[0]
            env = dict(QM_STEAM_HUB=port, QM_STEAM_ID="76561198000000031", QM_STEAM_NAME="Wine Ann",
                       QM_TEST_TW_NET_DIR=windows_path(ARGS.tw_net_dir))
            result = subprocess.run([WINE, ARGS.unit_tests,
                                     "--gtest_filter=OnlineWindowTest.SignsInThroughTheLobbyServiceAndHosts"],
                                    env=PREFIX.env(env), capture_output=True, timeout=300,
                                    cwd=os.path.dirname(ARGS.unit_tests))
            out = result.stdout.decode(errors="replace")
            self.assertEqual(result.returncode, 0, out[-6000:])
            self.assertIn("[  PASSED  ] 1 test", out)
            self.assertNotIn("SKIPPED", out)
        finally:
            end_process(hub)
            shutil.rmtree(folder, ignore_errors=True)


class UpdatesOverWinHttp(unittest.TestCase):
    """The update client of the Windows build (WinHTTP) against the stand-in release server, whose
    test authority is added to this Wine prefix's own Root store (the machine's is untouched); the
    server is reached by the name localhost, as Wine checks names, not addresses."""

    def test_release_check_and_download(self):
        folder = tempfile.mkdtemp(prefix="qm_wine_release_")
        server = subprocess.Popen([sys.executable, ARGS.release_server, "--dir", folder],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            port_file = os.path.join(folder, "port")
            self.assertTrue(wait_for(lambda: os.path.exists(port_file), 30))
            with open(port_file) as f:
                port = int(f.read().split()[0])
            installer = os.path.join(folder, "setup.exe")
            with open(installer, "wb") as f:
                f.write(os.urandom(300000))
            # Signed as scripts/package signs: by the test key the test build trusts, or by another.
            signatures = {}
            for key in ("test", "other"):
                signatures[key] = os.path.join(folder, key + ".minisig")
                subprocess.run(["minisign", "-S", "-s", os.path.join(ARGS.update_keys, key + ".key"), "-m", installer,
                                "-x", signatures[key], "-t", "timestamp:0\tfile:Quillmarch-Setup-v1.4.1.exe\thashed"],
                               check=True, capture_output=True, timeout=60)
            plan = {}
            for repo, answer, key in (("good", {"file": installer}, "test"),
                                      ("cut", {"file": installer, "cut": 100000}, "test"),
                                      ("badsig", {"file": installer}, "other")):
                url = "https://localhost:%d/dl/%s/Quillmarch-Setup-1.4.1.exe" % (port, repo)
                release = {"tag_name": "v1.4.1", "assets": [{"browser_download_url": url},
                                                            {"browser_download_url": url + ".minisig"}]}
                plan["/api/v1/repos/%s/repo/releases/latest" % repo] = {"body": json.dumps(release)}
                plan["/dl/%s/Quillmarch-Setup-1.4.1.exe" % repo] = answer
                plan["/dl/%s/Quillmarch-Setup-1.4.1.exe.minisig" % repo] = {"file": signatures[key]}
            with open(os.path.join(folder, "plan.json"), "w") as f:
                json.dump(plan, f)
            trusted = wine([ARGS.trust_ca, windows_path(os.path.join(folder, "ca.pem"))], timeout=120)
            self.assertEqual(trusted.returncode, 0, trusted.stderr)
            result = subprocess.run([WINE, ARGS.unit_tests, "--gtest_filter=UpdateDownload.AgainstTheServerGiven"],
                                    env=PREFIX.env(dict(QM_TEST_UPDATE_HOST="localhost:%d" % port)),
                                    capture_output=True, timeout=300, cwd=os.path.dirname(ARGS.unit_tests))
            out = result.stdout.decode(errors="replace")
            self.assertEqual(result.returncode, 0, out[-6000:])
            self.assertIn("[  PASSED  ] 1 test", out)
            self.assertNotIn("SKIPPED", out)
            with open(os.path.join(folder, "requests.log")) as f:
                self.assertIn("application/json Quillmarch-Launcher", f.read())
        finally:
            end_process(server)
            shutil.rmtree(folder, ignore_errors=True)


class HeadlessPlay(unittest.TestCase):
    def play(self, install, env, via_cmd=False):
        if not via_cmd:
            return wine([install.launcher, "--play", "brawl"], env=env, timeout=120)
        # cmd waits for a GUI program started from a batch file, and shows its exit code whole.
        batch = install.write("play.bat", '@"%s" --play brawl\r\n@echo code=%%ERRORLEVEL%%\r\n'
                              % windows_path(install.launcher))
        return wine(["cmd", "/c", windows_path(batch)], env=env, timeout=120)

    def test_environment_log_rotation_folder_and_exit_codes(self):
        with windows_install() as install:
            install.make_ready(ARGS.game)
            env = game_env("exit=3", VADUREZIZUVAZO_MODE="bigpicture", TW_NO_AUDIO="1")
            self.assertEqual(self.play(install, env).returncode, 3)
            first = read(install.path("logs/brawl.log"))
            self.assertIn("\nTW_WATCHDOG=0\n", first)
            self.assertIn("\nTW_FULLSCREEN=1\n", first)
            self.assertIn("\nTW_NO_AUDIO=(unset)\n", first)
            self.assertIn("\ncwd=%s\n" % windows_path(install.path("runtime/build")), first)
            self.assertIn("\nargc=1\n", first)
            # A crash: the code the game ended with, whole and signed.
            result = self.play(install, game_env("crash"), via_cmd=True)
            self.assertIn("code=-1073741819", result.stdout.decode(errors="replace"))
            self.assertEqual(read(install.path("logs/brawl.prev.log")), first)

    def test_not_ready_and_cannot_start(self):
        with windows_install() as install:
            result = self.play(install, game_env(""))
            self.assertEqual(result.returncode, 2)
            self.assertIn("Super Smash Bros. Brawl: Set up: needs your Brawl (USA) disc image.",
                          result.stderr.decode(errors="replace"))
            install.make_ready(ARGS.game)
            with open(install.path("runtime/build/tarnwick.exe"), "wb") as f:
                f.write(b"not a program")
            result = self.play(install, game_env(""))
            self.assertEqual(result.returncode, 1)
            self.assertIn("Could not start %s (error 193)." % windows_path(install.path("runtime/build/tarnwick.exe")),
                          result.stderr.decode(errors="replace"))

    def test_ending_the_launcher_ends_the_game_only_when_headless(self):
        # Headless play ties the game to the launcher through a job; the windowed launcher does not.
        for headless in (True, False):
            with self.subTest(headless=headless), windows_install() as install:
                install.make_ready(ARGS.game)
                env = game_env("stay=60000")
                if not headless:
                    del env["VADUREZIZUVAZO"]
                launcher = subprocess.Popen([WINE, install.launcher, "--play", "brawl"], env=PREFIX.env(env),
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    self.assertTrue(wait_for(lambda: os.path.exists(install.path("logs/brawl.log")) and
                                             "end of report" in read(install.path("logs/brawl.log")), 60),
                                    "the game did not start")
                    game = wait_for(lambda: game_process(), 20)
                    self.assertIsNotNone(game, "no tarnwick.exe process found")
                    os.kill(launcher.pid, signal.SIGKILL)
                    launcher.wait(timeout=20)
                    if headless:
                        self.assertTrue(wait_for(lambda: not running(game), 20), "the game outlived the launcher")
                    else:
                        time.sleep(3)
                        self.assertTrue(running(game), "the windowed launcher's game ended with it")
                finally:
                    end_process(launcher)
                    game = game_process()
                    if game:
                        os.kill(game, signal.SIGKILL)
                        wait_for(lambda: not running(game), 10)


def game_process():
    """The Linux pid of the running tarnwick.exe under this test's Wine prefix, or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read()
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read()
        except OSError:
            continue
        if b"tarnwick.exe" in command and ("WINEPREFIX=" + PREFIX.path).encode() in environment:
            return int(pid)
    return None


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class CommandLineModes(unittest.TestCase):
    NAME = "Jeux \u00e0 tester/Quillmarch \u00bd"

    def test_status_in_an_install_with_spaces_and_non_ascii(self):
        with windows_install(name=self.NAME) as install:
            install.make_ready(ARGS.game)
            install.write("logs/.keep")
            result = wine([install.launcher, "--status"], timeout=120)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(read(install.path("logs/status.txt")).splitlines()[0], "brawl: READY")

    def test_prepare_passes_its_arguments_through(self):
        with windows_install(name=self.NAME) as install:
            install.write("python/python.exe")
            with open(ARGS.python, "rb") as source, open(install.path("python/python.exe"), "wb") as target:
                target.write(source.read())
            odd = "C:\\Games\\\u00bd \"quoted\" dir\\"
            result = wine([install.launcher, "--prepare", "--game", "brawl", odd],
                          env={"QM_STANDIN_PYTHON_EXIT": "4"}, timeout=120)
            self.assertEqual(result.returncode, 4)
            report = result.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
            script = windows_path(install.path("tools/quillmarch_build.py"))
            expected = ["-I", "-u", script, "--prepare", "--game", "brawl", odd]
            self.assertEqual(re.findall(r"^arg=(.*)$", report, re.M), expected, report)
            self.assertIn("\ncwd=%s\n" % windows_path(install.root), report)


class Window(unittest.TestCase):
    def test_shows_its_window_and_closes_on_request(self):
        with windows_install() as install:
            launcher = subprocess.Popen([WINE, install.launcher], env=PREFIX.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            try:
                window = wait_for(lambda: viewable_window(DISPLAY, ARGS.probe), timeout=90)
                self.assertIsNotNone(window, "no viewable window titled Quillmarch appeared")
                close_window(self, DISPLAY, ARGS.probe, launcher, window)
            finally:
                end_process(launcher)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("launcher", "sdl", "game", "python", "unit-tests", "probe", "tw-net-dir", "hub",
                 "release-server", "trust-ca", "update-keys"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("launcher", "sdl", "game", "python", "unit_tests", "probe", "tw_net_dir", "hub",
                 "release_server", "trust_ca"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if not WINE:
        sys.exit(cannot_run("no Wine on this machine"))
    for path in (ARGS.launcher, ARGS.game, ARGS.unit_tests):
        if not os.path.exists(path):
            print("failed: Wine is here but %s is not (the windows preset builds it)" % path)
            sys.exit(1)
    DISPLAY = Xvfb()
    PREFIX = WinePrefix(DISPLAY.env())
    try:
        PREFIX.start()
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        code = 0 if program.result.wasSuccessful() else 1
    finally:
        PREFIX.close()
        DISPLAY.close()
    sys.exit(code)

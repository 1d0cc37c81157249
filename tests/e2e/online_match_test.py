"""End to end: two people play online with real launchers. Each launcher (a scripted person at the
real window, tests/e2e/online_user.cpp) runs with an install of its own, in a network namespace of
its own (the game ports are fixed), under one Xvfb; it starts the real tw_net, which reaches the
stand-in Steam hub through a Unix socket path. The host hosts a private room, the guest joins with
its code, the host starts; both stand-in games get their role and exchange bytes through the relay;
afterwards both online windows say that the match is over and the launchers' windows are back. The
other tests take the paths off it: games that close before they join the match (then a new match),
the host leaving its room, and an invitation the guest takes while in a room of its own."""
import argparse
import os
import shutil
import subprocess
import sys
import socket
import tempfile
import threading
import time
import unittest

from e2e_support import Install, Xvfb, cannot_run, end_process, pids_running, wait_for

ARGS = None
USERS = (("host", 76561198000000021, "Ann"), ("guest", 76561198000000022, "Bob"))


class OnlineMatch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qm_online_")
        self.hub_path = os.path.join(self.folder, "hub.sock")
        port_file = os.path.join(self.folder, "ports")
        self.hub = subprocess.Popen([sys.executable, ARGS.hub, "--port-file", port_file, "--unix", self.hub_path],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: os.path.exists(port_file), 20))
        with open(port_file) as f:
            self.hub_control = int(f.read().split()[1])
        self.x = Xvfb(size="1280x800x24")
        self.processes, self.installs = [], []

    def tearDown(self):
        for process in self.processes:
            end_process(process)
        self.x.close()
        end_process(self.hub)
        for install in self.installs:
            install.remove()
        shutil.rmtree(self.folder, ignore_errors=True)

    def install(self, steam=True):
        install = Install(ARGS.user)
        self.installs.append(install)
        install.make_ready(ARGS.game)
        shutil.copy2(ARGS.tw_net, install.path("runtime/build/tw_net"))
        if steam:
            shutil.copy2(ARGS.steam_library, install.path("runtime/build/libsteam_api.so"))
        return install

    def test_without_steam_the_window_says_so(self):
        install = self.install(steam=False)
        process = subprocess.Popen([ARGS.user, "nosteam", os.path.join(self.folder, "code"), install.root],
                                   env=self.x.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.processes.append(process)
        out, _ = process.communicate(timeout=200)
        text = out.decode(errors="replace")
        self.assertEqual(process.returncode, 0, text[-3000:])
        self.assertIn("message=Steam not available (is the Steam client running?)\n", text)

    def tell_hub(self, line):
        with socket.create_connection(("127.0.0.1", self.hub_control), timeout=10) as control:
            control.sendall(line.encode() + b"\n")
            return control.makefile().readline().strip()

    def play(self, scenario):
        """Both people play `scenario`; returns, per role, the report, the install and the output."""
        code_file = os.path.join(self.folder, "code")
        runs = []
        for role, steam_id, name in USERS:
            install = self.install()
            env = self.x.env(dict(QM_STEAM_HUB=self.hub_path, QM_STEAM_ID=str(steam_id), QM_STEAM_NAME=name))
            out = open(os.path.join(self.folder, role + ".out"), "w+")
            script = "ip link set lo up && exec \"$0\" \"$@\""
            process = subprocess.Popen(["unshare", "--net", "sh", "-c", script, ARGS.user, role, code_file,
                                        install.root, scenario], env=env, stdout=out, stderr=subprocess.STDOUT)
            self.processes.append(process)
            runs.append((role, install, process, out))
        if scenario == "invite":
            # The guest takes the host's invitation once it has been sent, as a person clicks Accept.
            guest_id = USERS[1][1]
            self.tell_hub("friends %d %d" % (USERS[0][1], guest_id))
            if not wait_for(lambda: os.path.exists(code_file + ".invited"), 120):
                for _, _, process, out in runs:
                    end_process(process)  # SIGTERM: the person closes the window; the report follows
                self.fail("no invitation was sent:\n" + "\n".join(out.seek(0) or out.read() for *_, out in runs))
            for _ in range(10):  # the invitation may still be on its way to the hub
                self.tell_hub("accept-invite %d" % guest_id)
                time.sleep(0.3)
        results, failed, shown = {}, False, []
        for role, install, process, out in runs:
            try:
                code = process.wait(timeout=150)
            except subprocess.TimeoutExpired:  # SIGTERM: the person closes the window; the report follows
                code = "%s, then %s" % ("timed out", end_process(process))
            out.seek(0)
            text = out.read()
            out.close()
            try:
                with open(install.path("logs/tw_net.log"), errors="replace") as f:
                    service_log = f.read()
            except FileNotFoundError:  # the service never started: the person's output says why
                service_log = "(none)"
            failed = failed or code != 0
            shown.append("%s (exit %s):\n%s\ntw_net.log:\n%s" % (role, code, text[-3000:], service_log[-3000:]))
            report = dict(line.partition("=")[::2] for line in text.splitlines() if "=" in line)
            results[role] = (report, install, text)
        self.assertFalse(failed, "\n".join(shown))  # both people's sides: one's fault often shows in the other's
        return results

    def assert_match_played(self, results):
        for role, (report, install, text) in results.items():
            self.assertEqual(report["message"], "The match is over.", (role, text[-3000:]))
            self.assertEqual(report["error"], "0", role)
            self.assertEqual(report["shown"], "1", role)
            with open(install.path("logs/brawl.log"), errors="replace") as f:
                game = f.read()
            self.assertIn("TW_NET=" + role.replace("guest", "join"), game, role)
            self.assertIn("TW_NET_PLAYERS=2", game, role)
            self.assertIn("got: from player" if role == "host" else "got: from host to player 1", game, role)
            self.assertIn("online done", game, role)

    def assert_no_service_left(self, results):
        def left():
            return [pid for _, install, _ in results.values()
                    for pid in pids_running(install.path("runtime/build/tw_net"))]
        self.assertTrue(wait_for(lambda: not left(), 10), "tw_net still runs: %s" % left())

    def test_private_room_by_code_then_a_match(self):
        results = self.play("match")
        self.assert_match_played(results)
        self.assert_no_service_left(results)

    def test_games_that_never_join_then_a_new_match(self):
        results = self.play("never-joins")
        for role, (report, _, text) in results.items():
            self.assertEqual(report["first_message"], "The game closed before it joined the match.", (role, text))
        self.assert_match_played(results)
        self.assert_no_service_left(results)

    def test_a_match_started_while_the_guest_is_minimized(self):
        # A window manager that says when a window is minimized (as the desktop's does), so that
        # the guest's window can be minimized at all.
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.x.env(dict(HOME=self.folder)),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(manager)
        results = self.play("minimized")
        self.assertEqual(results["guest"][0]["minimized"], "1", results["guest"][2][-3000:])
        self.assert_match_played(results)

    def test_the_host_leaves(self):
        results = self.play("host-leaves")
        host, guest = results["host"][0], results["guest"][0]
        self.assertEqual(host["state"], "2")
        self.assertEqual(guest["message"], "The host left the room.", results["guest"][2][-3000:])
        self.assertEqual(guest["state"], "2")

    def test_an_invitation_taken_in_a_room_of_ones_own(self):
        results = self.play("invite")
        self.assert_match_played(results)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("user", "tw-net", "steam-library", "hub", "game"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
        sys.exit(cannot_run("no network namespaces here (needs root and unshare)"))
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)

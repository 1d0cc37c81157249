"""End to end: two people play an online match with real launchers. Each launcher (a scripted
person at the real window, tests/e2e/online_user.cpp) runs with an install of its own, in a network
namespace of its own (the game ports are fixed), under one Xvfb; it starts the real tw_net, which
reaches the stand-in Steam hub through a Unix socket path. The host hosts a private room, the guest
joins with its code, the host starts; both stand-in games get their role and exchange bytes through
the relay; afterwards both online windows say that Steam closed and the launchers' windows are back."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from e2e_support import Install, Xvfb, cannot_run, end_process, wait_for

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

    def test_private_room_by_code_then_a_match(self):
        code_file = os.path.join(self.folder, "code")
        runs = []
        for role, steam_id, name in USERS:
            install = self.install()
            env = self.x.env(dict(QM_STEAM_HUB=self.hub_path, QM_STEAM_ID=str(steam_id), QM_STEAM_NAME=name))
            out = open(os.path.join(self.folder, role + ".out"), "w+")
            script = "ip link set lo up && exec \"$0\" \"$@\""
            process = subprocess.Popen(["unshare", "--net", "sh", "-c", script, ARGS.user, role, code_file,
                                        install.root], env=env, stdout=out, stderr=subprocess.STDOUT)
            self.processes.append(process)
            runs.append((role, install, process, out))
        for role, install, process, out in runs:
            code = process.wait(timeout=200)
            out.seek(0)
            text = out.read()
            out.close()
            with open(install.path("logs/tw_net.log"), errors="replace") as f:
                service_log = f.read()
            self.assertEqual(code, 0, "%s:\n%s\ntw_net.log:\n%s" % (role, text[-3000:], service_log[-3000:]))
            self.assertIn("message=Steam closed. Details: logs/tw_net.log\n", text, role)
            self.assertIn("shown=1\n", text, role)
            with open(install.path("logs/brawl.log"), errors="replace") as f:
                game = f.read()
            self.assertIn("TW_NET=" + role.replace("guest", "join"), game, role)
            self.assertIn("TW_NET_PLAYERS=2", game, role)
            self.assertIn("got: from player" if role == "host" else "got: from host to player 1", game, role)
            self.assertIn("online done", game, role)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("user", "tw-net", "steam-library", "hub", "game"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
        sys.exit(cannot_run("no network namespaces here (needs root and unshare)"))
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)

"""End to end: a whole online match through tw_net's lobby service. Host, two players and a watcher,
each in a network namespace of its own (the game ports 28100 and 28110 are fixed) with its tw_net,
its stand-in game and this test playing its launcher; the stand-in Steam hub is reached through a
Unix socket path, which crosses namespaces, and each launcher's connection through socat."""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from e2e_support import cannot_run, end_process, wait_for

ARGS = None
USERS = [(76561198000000011, "Ann"), (76561198000000012, "Bob"), (76561198000000013, "Cat"),
         (76561198000000014, "Dan")]
CONTROL_PORT = 47000  # inside each user's namespace


class User:
    """One user's namespace: socat for the launcher's port, tw_net --control, later its game."""

    def __init__(self, folder, hub_path, steam_id, name):
        self.id, self.name, self.folder = steam_id, name, folder
        self.launcher_path = os.path.join(folder, "%s.sock" % name)
        self.server = socket.socket(socket.AF_UNIX)
        self.server.bind(self.launcher_path)
        self.server.listen(1)
        self.socat_pid_file = os.path.join(folder, "%s.socat" % name)
        script = ("ip link set lo up && socat TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr UNIX-CONNECT:%s & "
                  "echo $! > %s; exec %s --control %d" % (CONTROL_PORT, self.launcher_path, self.socat_pid_file,
                                                           os.path.join(folder, "tw_net"), CONTROL_PORT))
        env = dict(os.environ, QM_STEAM_HUB=hub_path, QM_STEAM_ID=str(steam_id), QM_STEAM_NAME=name)
        self.log = open(os.path.join(folder, "%s.tw_net.log" % name), "wb")
        self.service = subprocess.Popen(["unshare", "--net", "sh", "-c", script], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.server.settimeout(20)
        self.conn, _ = self.server.accept()
        self.lines, self.game = [], None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        try:
            while True:
                chunk = self.conn.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    self.lines.append(line.decode(errors="replace"))
        except OSError:
            pass

    def send(self, line):
        self.conn.sendall(line.encode() + b"\n")

    def wait_word(self, word, timeout=20):
        return wait_for(lambda: next((l for l in self.lines if l == word or l.startswith(word + " ")), None), timeout)

    def start_game(self, role, count, watchers=0):
        env = dict(os.environ, TW_NET=role, TW_NET_PLAYERS=str(count), QM_STANDIN_GAME="watchers=%d" % watchers)
        self.game_log = os.path.join(self.folder, "%s.game.log" % self.name)
        with open(self.game_log, "wb") as out:
            self.game = subprocess.Popen(["nsenter", "--net=/proc/%d/ns/net" % self.service.pid, ARGS.game],
                                         env=env, stdout=out, stderr=subprocess.STDOUT)

    def log_text(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def game_text(self):
        with open(self.game_log, errors="replace") as f:
            return f.read()

    def close(self):
        for process in (self.game, self.service):
            if process:
                end_process(process)
        try:
            with open(self.socat_pid_file) as f:
                os.kill(int(f.read().strip()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        for s in (self.conn, self.server):
            s.close()
        self.log.close()


class Match(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qm_match_")
        shutil.copy2(ARGS.tw_net, os.path.join(self.folder, "tw_net"))
        shutil.copy2(ARGS.steam_library, os.path.join(self.folder, "libsteam_api.so"))
        self.hub_path = os.path.join(self.folder, "hub.sock")
        port_file = os.path.join(self.folder, "ports")
        self.hub = subprocess.Popen([sys.executable, ARGS.hub, "--port-file", port_file, "--unix", self.hub_path],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: os.path.exists(port_file), 20))
        self.users = []

    def tearDown(self):
        for user in self.users:
            user.close()
        end_process(self.hub)
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_whole_match(self):
        for steam_id, name in USERS:
            self.users.append(User(self.folder, self.hub_path, steam_id, name))
        ann, bob, cat, dan = self.users
        for user in self.users:
            self.assertTrue(user.wait_word("ME"), user.name)
        ann.send("HOST k pub")
        hosted = ann.wait_word("HOSTED")
        self.assertIsNotNone(hosted)
        lobby = hosted.split()[1]
        for user, word in ((bob, "JOIN"), (cat, "JOIN"), (dan, "WATCH")):
            user.send("%s %s" % (word, lobby))
            self.assertTrue(user.wait_word("JOINED"), user.name)
        self.assertTrue(wait_for(lambda: sum(l.startswith(("PEER ", "WATCHER ")) for l in ann.lines) == 3, 20),
                        ann.lines)
        ann.send("START")
        go = {user.name: user.wait_word("GO") for user in self.users}
        self.assertEqual(go["Ann"], "GO host %d 3" % bob.id)
        self.assertEqual(go["Bob"], "GO join %d 3" % ann.id)
        self.assertEqual(go["Cat"], "GO join %d 3" % ann.id)
        self.assertEqual(go["Dan"], "GO spectate %d 3" % ann.id)
        ann.start_game("host", 3, watchers=1)
        for user in (bob, cat):
            user.start_game("join", 3)
        dan.start_game("spectate", 3)
        # Cat's launcher goes away while Cat's game plays: the match goes on.
        self.assertTrue(wait_for(lambda: "game connected" in cat.log_text(), 20), cat.log_text())
        cat.conn.shutdown(socket.SHUT_RDWR)
        # Every stream carried both ways; the host's game ends the match and every tw_net with 0.
        self.assertEqual(ann.game.wait(timeout=60), 0, ann.game_text())
        host = ann.game_text()
        self.assertEqual(host.count("got: from player"), 2, host)
        self.assertEqual(host.count("got: from watcher"), 1, host)
        for user in (bob, cat, dan):
            self.assertEqual(user.game.wait(timeout=30), 0, user.game_text())
        received = sorted(user.game_text().split("got: ")[1].split("\n")[0] for user in (bob, cat, dan)
                          if "got: " in user.game_text())
        self.assertEqual(received, ["from host to player 1", "from host to player 2", "from host to watcher 3"])
        for user in self.users:
            self.assertEqual(user.service.wait(timeout=30), 0, user.name)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("tw-net", "steam-library", "hub", "game"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0 or not shutil.which("socat"):
        sys.exit(cannot_run("no network namespaces here (needs root and unshare) or no socat"))
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)

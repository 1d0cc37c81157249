"""End to end: faults in an online match. Two real launchers, each driven by a scripted person
(tests/e2e/online_user.cpp) in a network namespace of its own with an install of its own, play a
match through real tw_net processes and the stand-in Steam hub, as e2e.online_match does. In each
run one victim is killed by its id with SIGKILL at a random moment: the host's or the guest's tw_net
(before the match or during it), the host's or the guest's game while it plays, or the hub.

Every run checks that nothing hangs (each launcher ends: on its own when its window shows the loss,
else closed as a person would close it, never while its game runs), that no launcher dies of a
signal or reports a sanitizer error, that the frame kept coming (every gap between drawn frames
under 2 s while the window was shown), that every error shown is one a lost match may show and that
a launcher whose own tw_net was killed says so, and that every tw_net and game of the run ends on
its own within 75 s (anything left is killed and fails the run)."""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_support import Install, Xvfb, cannot_run, end_process, pids_running, wait_for

USERS = (("host", 76561198000000021, "Ann"), ("guest", 76561198000000022, "Bob"))
VICTIMS = ("host tw_net", "guest tw_net", "host game", "guest game", "hub")
LOSS = ("Steam closed. Details: logs/tw_net.log",
        "Steam is not available (is the Steam client running?). Details: logs/tw_net.log",
        "The match ended when the game stopped.", "The game closed before it joined the match.")
# What a request of one's own may answer when a service or the network went (a host's START after
# its guest's tw_net took the guest out of the room finds nobody).
FAILED_REQUEST = {"host": ("lobby not created", "nobody joined yet"),
                  "guest": ("No room with that code. Check the code, and that you both have the same game and "
                            "Quillmarch version.", "Could not join that lobby (full or gone).",
                            "The host left the room.")}
SANITIZER = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer")
MAX_GAP_MS = 2000
HOSTING, IN_ROOM = 3, 4  # the online states a lost match must leave
LEFTOVER_WAIT_S = 75  # a tw_net whose match never got its game ends within its minute


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
        return True
    except ProcessLookupError:
        return False


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def report(text):
    """The scripted person's report lines as a dict."""
    values = {}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        if key in ("message", "error", "shown", "state", "phase", "longest_gap_ms", "failure", "ended"):
            values[key] = value
    return values


class Run:
    """One match with one victim."""

    def __init__(self, folder, args, installs, x, victim, rng):
        self.folder, self.args, self.installs, self.x = folder, args, installs, x
        self.victim, self.rng = victim, rng
        self.problems = []
        self.killed = None  # "before the match" / "during the match", or None when nothing was left to kill
        self.game_ran = {"host": False, "guest": False}

    def fail(self, text):
        self.problems.append("%s: %s" % (self.victim, text))

    def start(self):
        self.hub_path = os.path.join(self.folder, "hub.sock")
        port_file = os.path.join(self.folder, "ports")
        for path in (self.hub_path, port_file, os.path.join(self.folder, "code")):
            if os.path.exists(path):
                os.remove(path)
        self.hub = subprocess.Popen([sys.executable, self.args.hub, "--port-file", port_file, "--unix", self.hub_path],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(port_file), 20):
            raise RuntimeError("the stand-in hub did not start")
        self.users = {}
        for role, steam_id, name in USERS:
            install = self.installs[role]
            env = self.x.env(dict(QM_STEAM_HUB=self.hub_path, QM_STEAM_ID=str(steam_id), QM_STEAM_NAME=name))
            out = open(os.path.join(self.folder, role + ".out"), "w+")
            script = "ip link set lo up && exec \"$0\" \"$@\""
            process = subprocess.Popen(["unshare", "--net", "sh", "-c", script, self.args.user, role,
                                        os.path.join(self.folder, "code"), install.root],
                                       env=env, stdout=out, stderr=subprocess.STDOUT)
            self.users[role] = (process, out)
        self.started = time.monotonic()

    def own(self, role, what):
        return pids_running(self.installs[role].path("runtime/build/" + ("tw_net" if what == "tw_net" else "tarnwick")))

    def games_running(self):
        """Whether a game runs now; notes which games have run."""
        for role in self.game_ran:
            if self.own(role, "game"):
                self.game_ran[role] = True
        return any(self.own(role, "game") for role in self.game_ran)

    def strike(self):
        """Kills the victim at a random moment; records when."""
        role, _, what = self.victim.partition(" ")
        if self.victim == "hub":
            time.sleep(self.rng.uniform(0.3, 6.0))
            during = self.games_running()
            kill(self.hub.pid)
            self.hub.wait(timeout=10)
            self.killed = "during the match" if during else "before the match"
        elif what == "tw_net":
            # From its start (the person pressed "Connect to Steam"), a moment within the few
            # seconds a stand-in match takes: signing in, hosting or joining, or playing.
            wait_for(lambda: self.own(role, "tw_net"), 30)
            deadline = time.monotonic() + self.rng.uniform(0.0, 2.5)
            while time.monotonic() < deadline:
                self.games_running()
                time.sleep(0.05)
            pids = self.own(role, "tw_net")
            during = self.games_running()
            if pids and all(kill(pid) for pid in pids):
                self.killed = "during the match" if during else "before the match"
        else:  # a game, while it plays
            pids = wait_for(lambda: self.own(role, "game"), 40)
            self.games_running()
            if pids:
                time.sleep(self.rng.uniform(0.0, 0.2))  # a stand-in match lasts about half a second
                if kill(pids[0]):
                    self.killed = "during the match"
        self.killed_at = time.monotonic()

    def finish(self):
        """Lets both launchers end (closing those still open as a person would), then checks."""
        ended_at, results = {}, {}
        deadline = time.monotonic() + 150
        while len(ended_at) < 2 and time.monotonic() < deadline:
            now = time.monotonic()
            self.games_running()
            for role, (process, _) in self.users.items():
                if role in ended_at:
                    continue
                if process.poll() is not None:
                    ended_at[role] = now
                    continue
                other_ended = [t for r, t in ended_at.items() if r != role]
                due = (other_ended and now - other_ended[0] > 3) or now - self.killed_at > 10
                if due and not self.own(role, "game"):  # never while its game runs: the window is hidden
                    os.kill(process.pid, signal.SIGTERM)
            time.sleep(0.1)
        for role, (process, out) in self.users.items():
            if process.poll() is None:
                self.fail("%s's launcher never ended" % role)
                end_process(process)
            out.seek(0)
            results[role] = (process.returncode, out.read())
            out.close()
        for role, (code, text) in results.items():
            self.check(role, code, text)
        self.check_leftovers()
        # tw_net and the games run their leak checks as they end, after the launchers: their logs
        # are read once they have.
        for role in self.installs:
            log = read(self.installs[role].path("logs/tw_net.log")) + read(self.installs[role].path("logs/brawl.log"))
            for marker in SANITIZER:
                if marker in log:
                    self.fail("%s's tw_net or game: sanitizer report (%s):\n%s" % (role, marker, log[-3000:]))

    def check(self, role, code, text):
        values = report(text)
        if code is None or code < 0:
            self.fail("%s's launcher ended by signal %s" % (role, -code if code else "?"))
        if "ended" not in values:
            self.fail("%s gave no report:\n%s" % (role, text[-2000:]))
            return
        for marker in SANITIZER:
            if marker in text:
                self.fail("%s: sanitizer report (%s):\n%s" % (role, marker, text[-3000:]))
        gap = int(values.get("longest_gap_ms", "0") or 0)
        self.gaps.append(gap)
        if gap >= MAX_GAP_MS:
            self.fail("%s's frame stalled for %d ms" % (role, gap))
        message, error = values.get("message", ""), values.get("error") == "1"
        own_tw_net_killed = self.victim == role + " tw_net" and self.killed
        allowed = set(LOSS)
        if self.victim == "hub" or self.victim.endswith(" tw_net"):
            allowed |= set(FAILED_REQUEST[role])
        if error and message not in allowed and not message.endswith(" (is the Steam client running?)"):
            self.fail("%s showed an error a lost match does not explain: %r" % (role, message))
        # Without its service the window must say so, unless the match had started (a GO taken).
        if own_tw_net_killed and not self.game_ran[role] and not (error and message in LOSS):
            self.fail("%s lost its tw_net and showed %r" % (role, message))
        # A game killed as it played ends the session (whether or not it had reached its relay), and
        # the window says the match was lost.
        if self.victim == role + " game" and self.killed and not (error and message in LOSS):
            self.fail("%s's game was killed and the window showed %r" % (role, message))
        if error and message in LOSS:
            self.losses[role] += 1
        # A launcher whose match was lost shows it: a window left hosting or in a room after its
        # Steam (the hub), its own service, its host, or its peer during the match died fails.
        state = int(values.get("state", "0") or 0)
        other = "guest" if role == "host" else "host"
        lost = self.killed and (self.victim in ("hub", role + " tw_net", role + " game") or
                                self.victim == "host tw_net" and role == "guest" or
                                self.victim.startswith(other + " ") and self.killed == "during the match")
        if lost and state in (HOSTING, IN_ROOM):
            self.fail("%s's window was left %s after the %s died %s" % (
                role, "hosting" if state == HOSTING else "in the room", self.victim, self.killed))


    def check_leftovers(self):
        left = lambda: [pid for role in self.installs for what in ("tw_net", "game") for pid in self.own(role, what)]
        if wait_for(lambda: not left(), LEFTOVER_WAIT_S) is None and left():
            for pid in left():
                kill(pid)
            self.fail("tw_net or a game still ran %d s after the launchers ended" % LEFTOVER_WAIT_S)

    def close(self):
        for process, out in getattr(self, "users", {}).values():  # a run cut short by an exception
            if process.poll() is None:
                end_process(process)
            out.close()
        if self.hub.poll() is None:
            end_process(self.hub)
        for role in self.installs:  # nothing of this run may reach the next one
            for what in ("tw_net", "game"):
                for pid in self.own(role, what):
                    kill(pid)


def main():
    parser = argparse.ArgumentParser()
    for name in ("user", "tw-net", "steam-library", "hub", "game"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--time-budget", type=float, default=1500)
    args = parser.parse_args()
    if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
        return cannot_run("no network namespaces here (needs root and unshare)")

    folder = tempfile.mkdtemp(prefix="qm_faults_")
    installs = {}
    for role, _, _ in USERS:
        install = Install(args.user)
        install.make_ready(args.game)
        shutil.copy2(args.tw_net, install.path("runtime/build/tw_net"))
        shutil.copy2(args.steam_library, install.path("runtime/build/libsteam_api.so"))
        installs[role] = install
    x = Xvfb(size="1280x800x24")
    # A new seed each time, so the runs explore; QM_FAULTS_SEED replays a failing run's moments.
    seed = int(os.environ.get("QM_FAULTS_SEED") or random.SystemRandom().randrange(1 << 32))
    print("seed %d (QM_FAULTS_SEED=%d replays these runs)" % (seed, seed), flush=True)
    rng = random.Random(seed)
    problems, gaps = [], []
    table = {victim: {"before the match": 0, "during the match": 0, "missed": 0, "host": 0, "guest": 0}
             for victim in VICTIMS}
    started = time.monotonic()
    runs_done = 0
    try:
        for index in range(args.runs):
            if time.monotonic() - started > args.time_budget:
                problems.append("the time budget of %d s ran out after %d runs" % (args.time_budget, index))
                break
            victim = VICTIMS[index % len(VICTIMS)]
            run = Run(folder, args, installs, x, victim, rng)
            run.gaps, run.losses = gaps, {"host": 0, "guest": 0}
            run_started = time.monotonic()
            try:
                run.start()
                run.strike()
                run.finish()
            finally:
                run.close()
            runs_done += 1
            print("run %d: %s killed %s, %.1f s%s" % (index, victim, run.killed or "never", time.monotonic() - run_started,
                                                      "; " + "; ".join(run.problems) if run.problems else ""),
                  flush=True)
            row = table[victim]
            row[run.killed or "missed"] += 1
            row["host"] += run.losses["host"]
            row["guest"] += run.losses["guest"]
            problems += ["run %d: %s" % (index, p) for p in run.problems]
    finally:
        x.close()
        for install in installs.values():
            install.remove()
        shutil.rmtree(folder, ignore_errors=True)

    print("%d runs in %.0f s; longest frame gap %d ms" % (runs_done, time.monotonic() - started, max(gaps or [0])))
    print("%-13s %7s %7s %7s %12s %13s" % ("victim", "before", "during", "missed", "host's loss", "guest's loss"))
    for victim, row in table.items():
        print("%-13s %7d %7d %7d %12d %13d" % (victim, row["before the match"], row["during the match"], row["missed"],
                                               row["host"], row["guest"]))
    # Coverage: most runs really killed their victim, and some kills fell while a game ran.
    per_victim = max(1, runs_done // len(VICTIMS))
    for victim, row in table.items():
        if row["before the match"] + row["during the match"] < per_victim / 2:
            problems.append("%s was killed in only %d of %d runs" % (victim, row["before the match"] +
                                                                    row["during the match"], per_victim))
    if runs_done >= 50 and sum(row["during the match"] for row in table.values()) < 4:
        problems.append("too few kills fell during a match")
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        print("seed %d: QM_FAULTS_SEED=%d replays these runs" % (seed, seed))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

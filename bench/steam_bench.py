#!/usr/bin/env python3
"""Round trip and throughput of one game stream over Steam through the stand-in hub (which holds
small reliable messages for Nagle's delay as Steam does): game B, tw_net (guest), hub, tw_net
(host), game A (echoes) and back, for 16-byte messages sent 60 times a second (a game's per-frame
inputs) and back to back, against the hub's own round trip between two raw clients in the same run;
tw_net's share is the difference. Also the CPU each tw_net uses, in percent of one core, during the
60-per-second exchange and while idle with its session open.
Usage: steam_bench.py TW_NET LIBSTEAM_API HUB_SCRIPT"""
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing", "steam"))
from hub_client import exactly  # noqa: E402

HOST, GUEST, X, Y = 76561198000000001, 76561198000000002, 76561198000000011, 76561198000000012
ROUNDS = 2000
PACED_ROUNDS, PACE = 600, 1 / 60.0  # ten seconds of a 60 fps game
MESSAGE = 16
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class CpuUse:
    """Percent of one core each process used between start and stop."""

    def __init__(self, pids):
        self.pids = pids
        self.start = [cpu_seconds(pid) for pid in pids]
        self.started = time.perf_counter()

    def stop(self):
        elapsed = time.perf_counter() - self.started
        return [100 * (cpu_seconds(pid) - before) / elapsed for pid, before in zip(self.pids, self.start)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentiles(samples):
    samples = sorted(samples)
    return statistics.median(samples), samples[int(len(samples) * 0.99)]


class Raw:
    """A bare hub client speaking its frames."""

    def __init__(self, port, steam_id):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.frame(1, struct.pack("<Q", steam_id) + b"bench")
        self.read()  # WELCOME
        self.read()  # FRIENDS

    def frame(self, kind, payload):
        self.sock.sendall(struct.pack("<IB", len(payload) + 1, kind) + payload)

    def read(self):
        size, kind = struct.unpack("<IB", exactly(self.sock, 5))
        return kind, exactly(self.sock, size - 1)


def hub_round_trip(port, x_id, y_id, rounds, pace):
    x, y = Raw(port, x_id), Raw(port, y_id)
    X, Y = x_id, y_id
    y.frame(5, struct.pack("<Q", X))  # Y accepts X
    x.frame(5, struct.pack("<Q", Y))
    message = b"m" * MESSAGE

    def echo():
        for _ in range(rounds):
            kind, payload = y.read()
            while kind != 6:
                kind, payload = y.read()
            y.frame(4, struct.pack("<Qi", X, 0) + payload[12:])

    threading.Thread(target=echo, daemon=True).start()
    samples, next_send = [], time.perf_counter()
    for _ in range(rounds):
        if pace:  # a game's frames, as the chain is measured
            next_send += pace
            time.sleep(max(0.0, next_send - time.perf_counter()))
        start = time.perf_counter()
        x.frame(4, struct.pack("<Qi", Y, 0) + message)
        kind, _ = x.read()
        while kind != 6:
            kind, _ = x.read()
        samples.append((time.perf_counter() - start) * 1e3)
    return percentiles(samples)


def main():
    tw_net, library, hub_script = sys.argv[1:4]
    folder = tempfile.mkdtemp(prefix="qm_steam_bench_")
    processes = []
    try:
        shutil.copy2(tw_net, os.path.join(folder, "tw_net"))
        shutil.copy2(library, os.path.join(folder, "libsteam_api.so"))
        ports = os.path.join(folder, "ports")
        processes.append(subprocess.Popen([sys.executable, hub_script, "--port-file", ports]))
        while not os.path.exists(ports):
            time.sleep(0.02)
        with open(ports) as f:
            hub_port = int(f.read().split()[0])
        game_a = socket.socket()
        game_a.bind(("127.0.0.1", 0))
        game_a.listen(1)
        b_port = free_port()

        def start(steam_id, *args):
            env = dict(os.environ, QM_STEAM_HUB=str(hub_port), QM_STEAM_ID=str(steam_id))
            processes.append(subprocess.Popen([os.path.join(folder, "tw_net"), *map(str, args)], env=env,
                                              stderr=subprocess.DEVNULL))
            return processes[-1].pid

        tw_nets = [start(HOST, "--game-connect", game_a.getsockname()[1], "--peer-steam-any"),
                   start(GUEST, "--game-listen", b_port, "--peer-steam", HOST)]
        time.sleep(0.5)
        game_b = socket.create_connection(("127.0.0.1", b_port))
        game_b.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        game_b.sendall(b"x" * 64)  # opens the session; the host's tw_net then connects game A
        conn, _ = game_a.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        exactly(conn, 64)

        def echo():
            try:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        return
                    conn.sendall(data)
            except OSError:
                pass

        threading.Thread(target=echo, daemon=True).start()

        def round_trips(rounds, pace):
            samples, next_send = [], time.perf_counter()
            for _ in range(rounds):
                if pace:
                    next_send += pace
                    time.sleep(max(0.0, next_send - time.perf_counter()))
                start_time = time.perf_counter()
                game_b.sendall(b"r" * MESSAGE)
                exactly(game_b, MESSAGE)
                samples.append((time.perf_counter() - start_time) * 1e3)
            return percentiles(samples)

        idle = CpuUse(tw_nets)
        time.sleep(5)
        idle_cpu = idle.stop()
        busy = CpuUse(tw_nets)
        paced = round_trips(PACED_ROUNDS, PACE)
        busy_cpu = busy.stop()
        back_to_back = round_trips(ROUNDS, 0)
        hub_paced = hub_round_trip(hub_port, X, Y, PACED_ROUNDS, PACE)
        hub = hub_round_trip(hub_port, X + 100, Y + 100, ROUNDS, 0)
        print("steam round trip, %d-byte messages (ms)   median   p99" % MESSAGE)
        print("  game-tw_net-hub-...-game, 60 a second   %6.2f %6.2f" % paced)
        print("  the same, back to back                  %6.2f %6.2f" % back_to_back)
        print("  hub alone (raw clients), 60 a second    %6.2f %6.2f" % hub_paced)
        print("  hub alone, back to back                 %6.2f %6.2f" % hub)
        print("  tw_net's share, 60 a second             %6.2f %6.2f" % (paced[0] - hub_paced[0],
                                                                         paced[1] - hub_paced[1]))
        print("  tw_net's share, back to back            %6.2f %6.2f" % (back_to_back[0] - hub[0],
                                                                         back_to_back[1] - hub[1]))
        print("tw_net CPU (% of one core)          host   guest")
        print("  60 messages a second each way  %6.2f  %6.2f" % tuple(busy_cpu))
        print("  idle, session open             %6.2f  %6.2f" % tuple(idle_cpu))

        # Throughput of one stream, game B to game A, with 64 KiB chunks (the echo sends it back).
        chunk, seconds, sent = b"t" * 65536, 5.0, 0
        received = [0]

        def drain():
            try:
                while True:
                    data = game_b.recv(1 << 20)
                    if not data:
                        return
                    received[0] += len(data)
            except OSError:
                pass

        threading.Thread(target=drain, daemon=True).start()
        start_time = time.perf_counter()
        while time.perf_counter() - start_time < seconds:
            game_b.sendall(chunk)
            sent += len(chunk)
        elapsed = time.perf_counter() - start_time
        print("steam stream throughput: %.1f MB/s each way, echoed (%.0f MB in %.1f s)"
              % (received[0] / elapsed / 1e6, sent / 1e6, elapsed))
    finally:
        for p in processes:
            p.kill()
            p.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

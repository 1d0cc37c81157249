#!/usr/bin/env python3
"""Latency of the lobby service through the stand-in hub: from HOST to HOSTED, and from JOIN to
JOINED, as the launcher sees them on its control connection, against the hub's own round trip for
the same requests made by a raw client in the same run. tw_net's own share is the difference.
Usage: lobby_bench.py TW_NET LIBSTEAM_API HUB_SCRIPT"""
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing", "steam"))
from hub_client import CREATE, CREATED, ENTERED, JOIN, LEAVE, HubClient  # noqa: E402

HOST, GUEST, RAW = 76561198000000001, 76561198000000002, 76561198000000021
ROUNDS = 200


class Control:
    """A launcher's end of one control connection."""

    def __init__(self, folder, hub_port, steam_id):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        env = dict(os.environ, QM_STEAM_HUB=str(hub_port), QM_STEAM_ID=str(steam_id), QM_STEAM_NAME="Bench")
        self.process = subprocess.Popen([os.path.join(folder, "tw_net"), "--control", str(server.getsockname()[1])],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.settimeout(20)
        self.conn, _ = server.accept()
        # A command right after another must not wait behind Nagle for the first one's ACK.
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        server.close()
        self.file = self.conn.makefile("rb")
        self.until("ME")

    def send(self, line):
        self.conn.sendall(line.encode() + b"\n")

    def until(self, word):
        while True:
            line = self.file.readline().decode().rstrip("\n")
            if not line:
                raise ConnectionError("tw_net closed the connection")
            if line == word or line.startswith(word + " "):
                return line

    def close(self):
        self.conn.close()
        self.process.kill()
        self.process.wait(timeout=10)


def report(name, samples, base):
    own = statistics.median(samples) - statistics.median(base)
    print("%-18s median %.2f ms, p99 %.2f ms; hub alone %.2f ms; tw_net's share %.2f ms"
          % (name, statistics.median(samples) * 1e3, sorted(samples)[int(len(samples) * 0.99)] * 1e3,
             statistics.median(base) * 1e3, own * 1e3))


def main(tw_net, library, hub_script):
    folder = tempfile.mkdtemp(prefix="qm_lobby_bench_")
    shutil.copy2(tw_net, os.path.join(folder, "tw_net"))
    shutil.copy2(library, os.path.join(folder, "libsteam_api.so"))
    ports = os.path.join(folder, "ports")
    hub = subprocess.Popen([sys.executable, hub_script, "--port-file", ports])
    while not os.path.exists(ports):
        time.sleep(0.02)
    with open(ports) as f:
        port = int(f.read().split()[0])
    host, guest, raw = Control(folder, port, HOST), Control(folder, port, GUEST), HubClient(port, RAW, "Raw")
    try:
        hosted, joined, hub_create, hub_join = [], [], [], []
        for n in range(ROUNDS):
            started = time.perf_counter()
            host.send("HOST bench pub")
            lobby = host.until("HOSTED").split()[1]
            hosted.append(time.perf_counter() - started)
            started = time.perf_counter()
            guest.send("JOIN " + lobby)
            guest.until("JOINED")
            joined.append(time.perf_counter() - started)
            guest.send("LEAVE")
            # The hub alone: the same creation and entry, asked for by the raw client.
            started = time.perf_counter()
            raw.send(CREATE, struct.pack("<Qii", n + 1, 2, 10))
            raw_lobby = struct.unpack_from("<QiQ", raw.until(CREATED))[2]
            hub_create.append(time.perf_counter() - started)
            raw.until(ENTERED)  # the creator's own entry comes with it
            raw.send(LEAVE, struct.pack("<Q", raw_lobby))
            started = time.perf_counter()
            raw.send(JOIN, struct.pack("<QQ", n + 1, int(lobby)))
            raw.until(ENTERED)
            hub_join.append(time.perf_counter() - started)
            raw.send(LEAVE, struct.pack("<Q", int(lobby)))
        report("HOST -> HOSTED", hosted, hub_create)
        report("JOIN -> JOINED", joined, hub_join)
    finally:
        host.close()
        guest.close()
        hub.kill()
        hub.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:4])

"""A client that speaks the stand-in hub's frames itself (see steam_hub.py for the frame layout):
for tests and benchmarks that need a Steam user without tw_net or the runtime library."""
import socket
import struct

HELLO, CREATE, JOIN, LEAVE, SET_DATA = 1, 20, 22, 23, 24
CREATED, ENTERED = 40, 42


def text(value):
    raw = value.encode()
    return struct.pack("<H", len(raw)) + raw


def exactly(sock, n):
    """n bytes from the socket; ConnectionError when it closes first."""
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


class HubClient:
    def __init__(self, port, steam_id, name="Player", timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.send(HELLO, struct.pack("<Q", steam_id) + name.encode())

    def send(self, kind, payload=b""):
        self.sock.sendall(struct.pack("<IB", len(payload) + 1, kind) + payload)

    def until(self, kind):
        """The payload of the next frame of `kind`, skipping others."""
        while True:
            size, got = struct.unpack("<IB", exactly(self.sock, 5))
            payload = exactly(self.sock, size - 1)
            if got == kind:
                return payload

    def create(self, call, data=None):
        """A new lobby with exactly `data`; returns its ID (the creator's own entry is read too)."""
        self.send(CREATE, struct.pack("<Qii", call, 2, 10))
        lobby = struct.unpack_from("<QiQ", self.until(CREATED))[2]
        self.until(ENTERED)
        for key, value in (data or {}).items():
            self.send(SET_DATA, struct.pack("<Q", lobby) + text(key) + text(value))
        return lobby

    def close(self):
        self.sock.close()

"""Stand-in release server: HTTPS on 127.0.0.1 with a test certificate authority made at start, so
the launcher's update client can be tried against every answer the real server may give without
touching the machine's certificate store (the client is pointed at ca.pem through SSL_CERT_FILE).

Usage: release_server.py --dir DIR [--port PORT] [--name HOST]
  PORT is the HTTPS port (a free one unless given); HOST is one more name the certificate is for
  (a test that maps the launcher's compiled update host to this machine).
  DIR receives ca.pem (the authority), port (the HTTPS port, then the plain-HTTP port) and is read
  for plan.json on every request: {"<path>": {answer}, ...}. An answer may hold:
    status      the status code (200)
    body        the body as text, or
    file        a file whose bytes are the body
    chunked     true: no Content-Length, the body in chunks
    cut         send only this many bytes of the body, then close (Content-Length stays the whole)
    delay_ms    wait this long before each 64 KiB of the body
    location    a Location header (with status 301/302)
    headers     more headers, {"<name>": "<value>"} (a rate limit: "Retry-After",
                "X-RateLimit-Remaining": "0" with status 403 or 429)
    releases    the repository's releases, newest first, for a ".../releases/latest" path: answered
                as a release server does, with the newest that is neither a draft nor a prerelease
                (404 when there is none). Each release: {"tag", "body", "draft", "prerelease",
                "assets": [{"name", "file", "digest": true, "redirect": true}]}; an asset is listed
                with its id, name, size, download count, "browser_download_url" and, with "digest",
                "sha256:<hex>"; its URL serves the file, or with "redirect" answers 302 to storage on
                another host name (localhost), as release servers hand downloads to their storage;
                that storage answers only requests made to that host name. Every asset needs its
                "file"; the entry's other keys are not used.
  A path that is not in the plan answers 404. Requests are logged to DIR/requests.log as
  "<method> <path> <Accept header> <User-Agent>".
  Not reproduced: paging of release lists, authentication, conditional requests (ETag), and
  rate limits that come by themselves (a test asks for each answer).
A plain-HTTP listener on the second port answers the same plan, for redirects from HTTPS to HTTP
and for checking that an http URL is still requested with TLS."""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import threading
import time


def make_authority(folder, name=None):
    """A test CA and a server certificate for 127.0.0.1, localhost and `name`, signed by it."""
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quillmarch test CA",
        "-keyout", "ca.key", "-out", "ca.pem")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost%s\nbasicConstraints=CA:FALSE\n" %
                (",DNS:" + name if name else ""))
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
        "-extfile", "server.ext", "-out", "server.pem")


def release_json(release, base, number):
    """One release as a release server's API lists it; fills `routes` with its assets' downloads."""
    assets, routes = [], {}
    for index, asset in enumerate(release.get("assets", [])):
        with open(asset["file"], "rb") as f:
            data = f.read()
        uuid = "%08x-%04d" % (number, index)
        direct = "/%s/releases/download/%s/%s" % (base["repo"], release["tag"], asset["name"])
        url = base["origin"] + direct
        if asset.get("redirect"):
            storage = "/storage/" + uuid
            routes[direct] = {"status": 302, "location": base["other_origin"] + storage}
            routes[storage] = {"file": asset["file"], "host": "localhost"}
        else:
            routes[direct] = {"file": asset["file"]}
        entry = {"id": number * 100 + index, "name": asset["name"], "size": len(data), "download_count": 0,
                 "created_at": "2026-12-01T10:00:00Z", "uuid": uuid, "type": "attachment",
                 "browser_download_url": url}
        if asset.get("digest"):
            entry["digest"] = "sha256:" + hashlib.sha256(data).hexdigest()
        assets.append(entry)
    body = {"id": number, "tag_name": release["tag"], "target_commitish": "main", "name": release["tag"],
            "body": release.get("body", ""), "url": base["origin"] + "/api/v1/repos/%s/releases/%d" % (base["repo"], number),
            "html_url": base["origin"] + "/%s/releases/tag/%s" % (base["repo"], release["tag"]),
            "draft": bool(release.get("draft")), "prerelease": bool(release.get("prerelease")),
            "created_at": "2026-12-01T10:00:00Z", "published_at": "2026-12-01T10:00:00Z",
            "author": {"id": 1, "login": "brindlework"}, "assets": assets}
    return json.dumps(body, indent=1), routes


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = None
    routes = {}  # downloads of the releases answered so far
    routes_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(self.folder, "requests.log"), "a") as log:
            log.write("%s %s %s %s\n" % (self.command, self.path, self.headers.get("Accept"),
                                         self.headers.get("User-Agent")))
        try:
            with open(os.path.join(self.folder, "plan.json")) as f:
                plan = json.load(f)
        except (OSError, ValueError):
            plan = {}
        answer = plan.get(self.path)
        if answer is None:
            with Handler.routes_lock:
                answer = Handler.routes.get(self.path)
            host = (self.headers.get("Host") or "").split(":")[0]
            if answer is not None and answer.get("host") not in (None, host):
                answer = None  # storage of another host name
        if answer is not None and "releases" in answer:
            answer = self.latest_release(answer["releases"])
        if answer is None:
            answer = {"status": 404, "body": "{\"message\": \"not found\"}"}
        if "file" in answer:
            with open(answer["file"], "rb") as f:
                body = f.read()
        else:
            body = answer.get("body", "").encode()
        self.send_response(answer.get("status", 200))
        if "location" in answer:
            self.send_header("Location", answer["location"])
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        chunked = answer.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", answer.get("content_type", "application/octet-stream"))
        self.end_headers()
        cut = answer.get("cut")
        if cut is not None:
            body = body[:cut]
        delay = answer.get("delay_ms", 0) / 1000.0
        for start in range(0, len(body), 65536):
            if delay:
                time.sleep(delay)
            piece = body[start:start + 65536]
            if chunked:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                self.wfile.write(piece)
            self.wfile.flush()
        if cut is not None:
            self.close_connection = True
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")


    def latest_release(self, releases):
        """The answer to ".../releases/latest": the newest release that is neither a draft nor a
        prerelease."""
        port = self.server.server_address[1]
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        repo = self.path.split("/api/v1/repos/", 1)[-1].rsplit("/releases/", 1)[0]
        base = {"repo": repo, "origin": "%s://127.0.0.1:%d" % (scheme, port),
                "other_origin": "%s://localhost:%d" % (scheme, port)}
        for number, release in enumerate(releases, 1):
            if release.get("draft") or release.get("prerelease"):
                continue
            body, routes = release_json(release, base, number)
            with Handler.routes_lock:
                Handler.routes.update(routes)
            return {"body": body, "content_type": "application/json;charset=utf-8"}
        return {"status": 404, "body": "{\"message\": \"release not found\"}", "content_type": "application/json"}


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def end_with_parent():
    """Ends this server when the test that started it is gone, even one that died without ending it."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=end_with_parent, daemon=True).start()
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--name")
    args = parser.parse_args()
    make_authority(args.dir, args.name)
    Handler.folder = args.dir
    secure = Server(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.dir, "server.pem"), os.path.join(args.dir, "server.key"))
    # The handshake happens in each request's thread, so one stalled client holds up no other.
    secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
    plain = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    with open(os.path.join(args.dir, "port.tmp"), "w") as f:
        f.write("%d %d\n" % (secure.server_address[1], plain.server_address[1]))
    os.replace(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
    secure.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""An HTTP proxy on 127.0.0.1 for the tests, which logs what goes through it.

    logging_proxy.py LOG [--user USER (--password PASSWORD | --password-file FILE)]

Prints the port it listens on as its first line. Each request through it adds
a line "METHOD HOST:PORT PATH" to LOG (never the query, which may carry a
token); CONNECT adds "CONNECT HOST:PORT". Names under .mivra.test lead to
127.0.0.1, so that a client that goes direct instead of through the proxy
finds no such host. With --user and --password it answers 407 to a request
without those credentials (Basic), and logs "407 METHOD HOST:PORT PATH".
With --password-file the password is read from FILE at each request: the
test changes it while the proxy runs.
One request a connection: it answers with "Connection: close".
"""
import base64
import select
import socket
import socketserver
import sys
import threading
from urllib.parse import urlsplit

log_path = sys.argv[1]
user = sys.argv[sys.argv.index("--user") + 1] if "--user" in sys.argv else None


def expected():
    """The Proxy-Authorization that the proxy takes now; None: any."""
    if user is None:
        return None
    if "--password-file" in sys.argv:
        with open(sys.argv[sys.argv.index("--password-file") + 1], encoding="utf-8") as source:
            password = source.read().strip()
    else:
        password = sys.argv[sys.argv.index("--password") + 1]
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

log_lock = threading.Lock()


def log(line):
    with log_lock, open(log_path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def upstream(host, port):
    return socket.create_connection(("127.0.0.1" if host.endswith(".mivra.test") else host, port), timeout=30)


def relay(a, b):
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (b if source is a else a).sendall(data)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65536).decode("latin-1")
        if not line.strip():
            return
        method, target, _version = line.split()
        headers = []
        while True:
            header = self.rfile.readline(65536)
            if header in (b"\r\n", b"\n", b""):
                break
            headers.append(header.decode("latin-1"))
        fields = {h.split(":", 1)[0].strip().lower(): h.split(":", 1)[1].strip() for h in headers if ":" in h}
        body = self.rfile.read(int(fields.get("content-length", "0")))
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            where, path = f"{host}:{port}", ""
        else:
            url = urlsplit(target)
            host, port = url.hostname, url.port or 80
            where, path = f"{host}:{port}", url.path or "/"
        entry = f"{method} {where} {path}".rstrip()
        wanted = expected()
        if wanted and fields.get("proxy-authorization") != wanted:
            log("407 " + entry)
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"mivra-test-proxy\"\r\n"
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        log(entry)
        try:
            server = upstream(host, int(port))
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        with server:
            if method == "CONNECT":
                self.wfile.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
                self.wfile.flush()
                relay(self.connection, server)
                return
            query = urlsplit(target).query
            request = f"{method} {path}{'?' + query if query else ''} HTTP/1.1\r\n"
            for header in headers:
                name = header.split(":", 1)[0].strip().lower()
                if name not in ("proxy-authorization", "proxy-connection", "connection", "keep-alive"):
                    request += header if header.endswith("\n") else header + "\r\n"
            request += "Connection: close\r\n\r\n"
            server.sendall(request.encode("latin-1") + body)
            relay(self.connection, server)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Handler) as proxy:
    print(proxy.server_address[1], flush=True)
    proxy.serve_forever()

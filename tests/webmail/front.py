"""The one origin that Mivra is pointed at, in front of a real web-mail.

Mivra signs in as it does to its own mail server: it posts /app/login.php and
opens /src/boxList.php with the token it got. The front answers those two
itself (the account checked against the mail store, by IMAP), signs the user in
to the web-mail with the web-mail's own login, and hands the browser that
session. Everything else goes to the web-mail unchanged, as a web server in
front of it would pass it on, and prefixes of the web-mail's static files are
served from their folders.

  GET /control/expire    every session of the web-mail ends, as after a
                         timeout (the web-mail's session store is emptied)
"""
import http.client
import http.server
import imaplib
import json
import mimetypes
import os
import posixpath
import secrets
import socketserver
import threading
import urllib.parse

# Hop-by-hop headers (RFC 9110, 7.6.1): a proxy does not pass them on.
HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te", "trailer",
       "transfer-encoding", "upgrade"}


class Front:
    def __init__(self, webmail, store):
        self.webmail = webmail
        self.store = store
        self.tokens = {}
        self.lock = threading.Lock()
        self.server = None
        self.port = None

    def _password_right(self, account, password):
        try:
            imap = imaplib.IMAP4("127.0.0.1", self.store.port, timeout=10)
        except OSError:
            return False
        try:
            imap.login(account, password)
            return True
        except imaplib.IMAP4.error:
            return False
        finally:
            try:
                imap.logout()
            except (OSError, imaplib.IMAP4.error):
                pass

    def start(self):
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, form, *args):
                pass

            def answer(self, status, body=b"", kind="text/html; charset=utf-8", headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def body(self):
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def do_POST(self):
                if urllib.parse.urlsplit(self.path).path == "/app/login.php":
                    return self.login(self.body())
                self.forward(self.body())

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path)
                if path.path == "/src/boxList.php":
                    return self.mailbox(urllib.parse.parse_qs(path.query))
                if path.path == "/control/expire":
                    front.webmail.expire()
                    return self.answer(200, b"expired\n", "text/plain")
                for prefix, folder in front.webmail.static.items():
                    if path.path.startswith(prefix):
                        return self.static(folder, path.path[len(prefix):])
                self.forward(b"")

            do_HEAD = do_GET

            def do_PUT(self):
                self.forward(self.body())

            do_DELETE = do_PUT
            do_PATCH = do_PUT
            do_OPTIONS = do_PUT

            def login(self, data):
                form = urllib.parse.parse_qs(data.decode("utf-8", "replace"))
                account = (form.get("account") or [""])[0]
                password = (form.get("txtpwd") or [""])[0]
                if not account or not front._password_right(account, password):
                    return self.answer(200, json.dumps({"error": "账号或密码错误"}, ensure_ascii=False).encode())
                token = secrets.token_hex(16)
                with front.lock:
                    front.tokens[token] = (account, password)
                self.answer(200, json.dumps({"ClientToken": token}).encode())

            def mailbox(self, query):
                token = (query.get("ClientToken") or [""])[0]
                with front.lock:
                    known = front.tokens.get(token)
                if known is None or (query.get("username") or [""])[0] != known[0]:
                    return self.answer(403, "<!doctype html><title>403</title><p>令牌无效</p>".encode())
                cookies, where = front.webmail.sign_in(*known)
                self.answer(302, b"", headers=[("Location", where)] + [("Set-Cookie", c) for c in cookies])

            def static(self, folder, rest):
                # Nothing above the folder ("/.." goes no higher than "/"); the
                # folder's links are followed, as a web server's alias follows
                # them (Debian 13 links SOGo's libraries from /usr/share/javascript).
                rest = posixpath.normpath("/" + urllib.parse.unquote(rest)).lstrip("/")
                name = os.path.join(folder, rest)
                if not rest or not os.path.isfile(name):
                    return self.answer(404, b"not found\n", "text/plain")
                with open(name, "rb") as f:
                    data = f.read()
                kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "max-age=3600")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            def forward(self, data):
                host, port = front.webmail.backend
                upstream = http.client.HTTPConnection(host, port, timeout=120)
                headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP | {"content-length"}}
                headers.update(front.webmail.proxy_headers())
                if data or self.command in ("POST", "PUT", "PATCH"):
                    headers["Content-Length"] = str(len(data))
                try:
                    upstream.request(self.command, self.path, body=data or None, headers=headers)
                    reply = upstream.getresponse()
                except OSError as error:
                    return self.answer(502, f"web-mail unreachable: {error}\n".encode(), "text/plain")
                self.send_response_only(reply.status, reply.reason)
                chunked = reply.getheader("Content-Length") is None and self.command != "HEAD" and \
                    reply.status not in (204, 304)
                for name, value in reply.getheaders():
                    if name.lower() not in HOP and name.lower() != "date":
                        self.send_header(name, value)
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Date", self.date_time_string())
                self.end_headers()
                while True:
                    block = reply.read1(65536) if self.command != "HEAD" else b""
                    if not block:
                        break
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
                upstream.close()

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

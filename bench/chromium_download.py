#!/usr/bin/python3
"""One download by Debian's chromium, as a whole process, for bench/download.sh.

  chromium_download.py URL FOLDER

Starts headless chromium in a throwaway profile with its DevTools port on a
free port (read from the profile's DevToolsActivePort), tells the browser to
save downloads into FOLDER (Browser.setDownloadBehavior), sends its page to
URL (Page.navigate), waits until Browser.downloadProgress says the file is
complete, writes the file's data back to the disk (fdatasync, as Mivra's
downloads and `sync --data` after curl do), closes the browser and waits for
its end. Prints the file's path. Exits non-zero if the download fails.
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time


class DevTools:
    """A WebSocket client of the DevTools protocol, text frames only."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (path, port, key)).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise SystemExit("the DevTools socket closed during its handshake")
            answer += chunk
        head, self.buffer = answer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise SystemExit("DevTools refused the WebSocket: %r" % head[:200])
        self.next_id = 0
        self.events = []

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("the DevTools socket closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _message(self):
        parts = []
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)  # the server's frames are not masked
            opcode = first & 0x0F
            if opcode == 8:
                raise SystemExit("DevTools closed the WebSocket")
            if opcode in (0, 1, 2):
                parts.append(payload)
                if first & 0x80:
                    return json.loads(b"".join(parts))

    def send(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode()
        mask = os.urandom(4)
        if len(data) < 126:
            head = struct.pack(">BB", 0x81, 0x80 | len(data))
        else:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
        return self.next_id

    def call(self, method, session=None, **params):
        wanted = self.send(method, session, **params)
        while True:
            message = self._message()
            if message.get("id") == wanted:
                if "error" in message:
                    raise SystemExit("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def event(self, method):
        while True:
            message = self.events.pop(0) if self.events else self._message()
            if message.get("method") == method:
                return message["params"]


def main():
    url, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="chromium-download.")
    flags = ["--headless", "--no-first-run", "--no-default-browser-check", "--disable-sync",
             "--disable-extensions", "--password-store=basic", "--remote-debugging-port=0",
             "--user-data-dir=" + profile]
    if os.getuid() == 0:
        flags.append("--no-sandbox")
    browser = subprocess.Popen(["chromium", *flags, "about:blank"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        active = os.path.join(profile, "DevToolsActivePort")
        for _ in range(3000):
            try:
                with open(active) as f:
                    port, path = f.read().split()[:2]
                break
            except (OSError, ValueError):
                if browser.poll() is not None:
                    raise SystemExit("chromium ended before its DevTools port was open")
                time.sleep(0.005)
        else:
            raise SystemExit("no DevToolsActivePort within 15 s")
        tools = DevTools(int(port), path)
        tools.call("Browser.setDownloadBehavior", behavior="allowAndName", downloadPath=folder, eventsEnabled=True)
        page = next(t for t in tools.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
        session = tools.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        tools.send("Page.navigate", session, url=url)
        guid = tools.event("Browser.downloadWillBegin")["guid"]
        while True:
            progress = tools.event("Browser.downloadProgress")
            if progress["guid"] != guid or progress["state"] == "inProgress":
                continue
            if progress["state"] != "completed":
                raise SystemExit("the download ended %s" % progress["state"])
            break
        # allowAndName: the file bears the download's name.
        saved = os.path.join(folder, guid)
        fd = os.open(saved, os.O_RDONLY)
        os.fdatasync(fd)
        os.close(fd)
        try:
            tools.send("Browser.close")
        except OSError:
            pass
        browser.wait(30)
        print(saved)
    finally:
        if browser.poll() is None:
            browser.kill()
            browser.wait()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

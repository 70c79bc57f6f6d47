#!/usr/bin/python3
"""A real web-mail for the tests: the mail store, the web-mail from Debian's
package in a folder of its own, and the front that Mivra signs in to.

  peer.py roundcube|sogo|horde FOLDER
      prints "port <the front's port>" and then "ready", and runs until
      SIGTERM or SIGINT; then stops all it started. The account and password
      are in FOLDER/account; the seeded attachments in FOLDER/expected/.
"""
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front import Front  # noqa: E402
from mail_store import MailStore, serve_until_told  # noqa: E402


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("roundcube", "sogo", "horde"):
        sys.exit(__doc__)
    name, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    stops = []
    try:
        store = MailStore(os.path.join(folder, "store"))
        stops.append(store.stop)
        store.start()
        webmail = importlib.import_module(name).WebMail(os.path.join(folder, name), store)
        stops.append(webmail.stop)
        webmail.start()
        front = Front(webmail, store)
        stops.append(front.stop)
        front.start()
    except BaseException:
        for stop in reversed(stops):
            stop()
        raise
    with open(os.path.join(folder, "account"), "w") as out:
        out.write(f"{store.account}\n{store.password}\n")
    # The store seeds its attachments; the tests read them from here.
    expected = os.path.join(folder, "expected")
    if not os.path.exists(expected):
        os.symlink(os.path.join(store.folder, "expected"), expected)
    print(f"port {front.port}", flush=True)
    serve_until_told(stops)


if __name__ == "__main__":
    main()

"""SOGo (Debian's sogo) as a test peer.

Everything of this run is in the folder it is given: a PostgreSQL cluster of
its own (initdb there, TCP on 127.0.0.1 at a free port, its socket in the
folder) with SOGo's tables and the users' table, a memcached of its own, and
sogod with a configuration of its own. sogod reads its configuration from
/etc/sogo/sogo.conf and nowhere else, and stops if that file is there but not
readable (as the package's is, to any user but sogo): sogod runs in a mount
namespace of its own in which the folder's etc/ is bound over /etc/sogo, so it
reads this run's sogo.conf and the machine's stays untouched and unread.
HOME is a folder of this run too (GNUstep keeps its user defaults there).

Users come from the SQL table (c_uid, c_name, c_password, c_cn, mail); IMAP
is the mail store's Dovecot, plain login without TLS. There is no SMTP
(sending is not tested): its address is a port that nothing listens on.
The users see SOGo in Chinese (SOGoLanguage ChineseChina).
"""
import ctypes
import glob
import http.cookiejar
import json
import os
import pwd
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

SOGOD = "/usr/sbin/sogod"
MEMCACHED = "/usr/bin/memcached"
# Its pages' scripts, styles and pictures: /usr/share on Debian 13, where
# Debian 12 also keeps a link to them from /usr/lib.
RESOURCES = "/usr/share/GNUstep/SOGo/WebServerResources"
CLONE_NEWNS, CLONE_NEWUSER = 0x00020000, 0x10000000
MS_BIND, MS_REC, MS_PRIVATE = 4096, 16384, 1 << 18


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def postgres_bin():
    """The newest PostgreSQL server the machine has (15 on Debian 12, 17 on 13)."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"),
                   key=lambda p: int(p.split("/")[-3]) if p.split("/")[-3].isdigit() else 0)
    if not found:
        raise RuntimeError("no PostgreSQL server under /usr/lib/postgresql")
    return os.path.dirname(found[-1])


def plist(value, indent=""):
    """A value in GNUstep's property-list text form."""
    inner = indent + "  "
    if isinstance(value, bool):
        return "YES" if value else "NO"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, (list, tuple)):
        return "(\n" + ",\n".join(inner + plist(v, inner) for v in value) + "\n" + indent + ")"
    if isinstance(value, dict):
        return "{\n" + "".join(f"{inner}{k} = {plist(v, inner)};\n" for k, v in value.items()) + indent + "}"
    raise TypeError(type(value))


class WebMail:
    name = "sogo"

    def __init__(self, folder, store):
        self.folder = os.path.abspath(folder)
        self.store = store
        self.static = {"/SOGo.woa/WebServerResources/": RESOURCES}
        self.backend = None
        self.db_port = None
        self.cache_port = None
        self.processes = {}
        self.root = os.getuid() == 0
        # PostgreSQL refuses root, sogod too: as root both run as nobody.
        self.user = pwd.getpwnam("nobody") if self.root else pwd.getpwuid(os.getuid())

    # -- processes ------------------------------------------------------------

    def _as_user(self, config=None):
        """What the child does before it runs its program: as root it becomes
        the user; with config (a folder), it first enters a mount namespace
        of its own where that folder is /etc/sogo."""
        root, uid, gid = self.root, self.user.pw_uid, self.user.pw_gid
        if not root and config is None:
            return None

        def prepare():
            if config is not None:
                libc = ctypes.CDLL(None, use_errno=True)
                flags = CLONE_NEWNS if root else CLONE_NEWNS | CLONE_NEWUSER
                if libc.unshare(flags) != 0:
                    raise OSError(ctypes.get_errno(), "unshare")
                if not root:
                    # The user's own ids, the same inside as outside.
                    for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"),
                                       ("gid_map", f"{gid} {gid} 1")):
                        with open(f"/proc/self/{name}", "w") as f:
                            f.write(text)
                # Nothing done in here reaches the machine's mounts.
                if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
                    raise OSError(ctypes.get_errno(), "mount --make-rprivate /")
                if libc.mount(config.encode(), b"/etc/sogo", None, MS_BIND, None) != 0:
                    raise OSError(ctypes.get_errno(), "mount --bind " + config)
            if root:
                os.setgroups([])
                os.setgid(gid)
                os.setuid(uid)
        return prepare

    def _own(self, path):
        if self.root:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def _mkdir(self, *parts):
        path = os.path.join(self.folder, *parts)
        os.makedirs(path, exist_ok=True)
        self._own(path)
        return path

    def _env(self):
        home = os.path.join(self.folder, "home")
        return {"HOME": home, "GNUSTEP_USER_ROOT": os.path.join(home, "GNUstep"), "USER": self.user.pw_name,
                "LOGNAME": self.user.pw_name, "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
                "TZ": "Asia/Shanghai"}

    def _spawn(self, key, argv, log, config=None):
        out = open(os.path.join(self.folder, log), "ab")
        self.processes[key] = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                               env=self._env(), cwd=self.folder, preexec_fn=self._as_user(config),
                                               start_new_session=True)
        out.close()
        return self.processes[key]

    def _run(self, argv, log, input_text=None):
        with open(os.path.join(self.folder, log), "ab") as out:
            done = subprocess.run(argv, input=input_text.encode() if input_text is not None else None,
                                  stdout=out, stderr=subprocess.STDOUT, env=self._env(), cwd=self.folder,
                                  preexec_fn=self._as_user(), timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed ({done.returncode}): " + self.log(log))

    def log(self, name):
        try:
            with open(os.path.join(self.folder, name), errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    @staticmethod
    def _wait_port(port, process, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if process.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    # -- PostgreSQL -----------------------------------------------------------

    def psql(self, sql):
        self._run([os.path.join(postgres_bin(), "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                   "-p", str(self.db_port), "-U", "sogo", "-d", "sogo"], "psql.log", sql)

    def _start_db(self):
        bindir = postgres_bin()
        data = os.path.join(self.folder, "pgdata")
        socket_dir = self._mkdir("pgrun")
        self._run([os.path.join(bindir, "initdb"), "-D", data, "-U", "sogo", "-A", "trust", "-E", "UTF8",
                   "--locale=C.UTF-8"], "initdb.log")
        for attempt in range(5):
            self.db_port = free_port()
            db = self._spawn("postgres", [os.path.join(bindir, "postgres"), "-D", data, "-h", "127.0.0.1",
                                          "-p", str(self.db_port), "-k", socket_dir, "-c", "fsync=off",
                                          "-c", "full_page_writes=off", "-c", "synchronous_commit=off"],
                             "postgres.log")
            if self._wait_port(self.db_port, db, 30):
                break
            self._end("postgres")
        else:
            raise RuntimeError("PostgreSQL did not start: " + self.log("postgres.log"))
        for _ in range(100):
            try:
                self._run([os.path.join(bindir, "createdb"), "-h", "127.0.0.1", "-p", str(self.db_port), "-U", "sogo",
                           "sogo"], "initdb.log")
                break
            except RuntimeError:
                time.sleep(0.1)  # still starting up
        else:
            raise RuntimeError("no database: " + self.log("initdb.log"))
        self.psql(f"""
CREATE TABLE sogo_users (c_uid varchar(255) PRIMARY KEY, c_name varchar(255), c_password varchar(255),
                         c_cn varchar(255), mail varchar(255));
INSERT INTO sogo_users VALUES ('{self.store.account}', '{self.store.account}', '{{PLAIN}}{self.store.password}',
                               '演示用户', '{self.store.account}');
""")

    def db_url(self, table):
        return f"postgresql://sogo:sogo@127.0.0.1:{self.db_port}/sogo/{table}"

    # -- sogod ----------------------------------------------------------------

    def defaults(self, port):
        return {
            "WOPort": f"127.0.0.1:{port}",
            "WONoDetach": True,
            "WOLogFile": "-",
            "WOPidFile": os.path.join(self.folder, "sogod.pid"),
            "WOWorkersCount": 3,
            "SOGoProfileURL": self.db_url("sogo_user_profile"),
            "OCSFolderInfoURL": self.db_url("sogo_folder_info"),
            "OCSSessionsFolderURL": self.db_url("sogo_sessions_folder"),
            "OCSStoreURL": self.db_url("sogo_store"),
            "OCSAclURL": self.db_url("sogo_acl"),
            "OCSCacheFolderURL": self.db_url("sogo_cache_folder"),
            "SOGoMemcachedHost": f"127.0.0.1:{self.cache_port}",
            "SOGoUserSources": [{
                "type": "sql",
                "id": "users",
                "viewURL": self.db_url("sogo_users"),
                "canAuthenticate": True,
                "isAddressBook": False,
                "userPasswordAlgorithm": "plain",
            }],
            "SOGoIMAPServer": f"imap://127.0.0.1:{self.store.port}",
            "SOGoSMTPServer": f"smtp://127.0.0.1:{free_port()}",
            "SOGoMailingMechanism": "smtp",
            "SOGoMailDomain": self.store.account.split("@")[1],
            "SOGoLanguage": "ChineseChina",
            "SOGoTimeZone": "Asia/Shanghai",
            "SOGoDraftsFolderName": "Drafts",
            "SOGoSentFolderName": "Sent",
            "SOGoTrashFolderName": "Trash",
            "SOGoJunkFolderName": "Junk",
            "SOGoEnableEMailAlarms": False,
            "SOGoAppointmentSendEMailNotifications": False,
            "SOGoPasswordChangeEnabled": False,
            "SOGoMailAuxiliaryUserAccountsEnabled": False,
            "SOGoVacationEnabled": False,
            "SOGoForwardEnabled": False,
            "SOGoSieveScriptsEnabled": False,
            "SOGoMailKeepDraftsAfterSend": False,
            "SOGoCacheCleanupInterval": 900,
            # Mails are written as plain text (a text area, as the spell
            # check is tested in), and what is uploaded for them is kept in
            # this run's folder.
            "SOGoMailComposeMessageType": "text",
            "SOGoMailSpoolPath": os.path.join(self.folder, "spool"),
            "NGImap4ConnectionStringSeparator": "/",
        }

    def _start_sogod(self):
        self._mkdir("home", "GNUstep", "Defaults")
        self._mkdir("spool")
        config = self._mkdir("etc")
        for attempt in range(5):
            port = free_port()
            name = os.path.join(config, "sogo.conf")
            with open(name, "w") as out:
                out.write(plist(self.defaults(port)) + "\n")
            self._own(name)
            try:
                sogod = self._spawn("sogod", [SOGOD, "-WONoDetach", "YES", "-WOLogFile", "-", "-WOPort",
                                              f"127.0.0.1:{port}"], "sogod.log", config)
            except subprocess.SubprocessError as error:
                raise RuntimeError("sogod needs a mount namespace of its own (unshare(2): user and mount "
                                   f"namespaces), which this machine refuses: {error}") from error
            if self._wait_port(port, sogod, 60) and self._answers(port, sogod):
                self.backend = ("127.0.0.1", port)
                return
            self._end("sogod")
        raise RuntimeError("sogod did not start: " + self.log("sogod.log"))

    @staticmethod
    def _answers(port, process):
        """sogod's workers answer its sign-in page (the first request also
        creates SOGo's tables)."""
        end = time.monotonic() + 60
        while time.monotonic() < end and process.poll() is None:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/SOGo/", timeout=30) as reply:
                    if reply.status == 200:
                        return True
            except (OSError, urllib.error.URLError):
                pass
            time.sleep(0.1)
        return False

    def _start_cache(self):
        for attempt in range(5):
            self.cache_port = free_port()
            argv = [MEMCACHED, "-l", "127.0.0.1", "-p", str(self.cache_port), "-U", "0", "-m", "32"]
            cache = self._spawn("memcached", argv, "memcached.log")
            if self._wait_port(self.cache_port, cache, 20):
                return
            self._end("memcached")
        raise RuntimeError("memcached did not start: " + self.log("memcached.log"))

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        self._own(self.folder)
        # The processes' user reaches the folder: a test's own temporary
        # folder (private to it) is opened to pass through; any other folder
        # on the way is left as it is, and must let it pass.
        if self.root:
            temp = os.path.realpath(tempfile.gettempdir())
            path = self.folder
            while path != os.path.dirname(path):
                path = os.path.dirname(path)
                mode = os.stat(path).st_mode
                if mode & 0o001:
                    continue
                if not os.path.realpath(path).startswith(temp + os.sep):
                    raise RuntimeError(f"{path} does not let {self.user.pw_name} pass: SOGo's folder is below it")
                os.chmod(path, mode | 0o711)
        self._start_db()
        self._start_cache()
        self._start_sogod()

    def _end(self, key):
        process = self.processes.pop(key, None)
        if process is None:
            return
        # PostgreSQL ends at once on SIGINT, its back ends with it. sogod's
        # watchdog, told to end, waits on its workers for long, and memcached
        # holds nothing to keep: both are killed, with their group.
        if process.poll() is None and key == "postgres":
            process.send_signal(signal.SIGINT)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        # Whatever of its group is left (a worker that outlived its parent).
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        process.wait()

    def stop(self):
        for key in ("sogod", "memcached", "postgres"):
            self._end(key)

    # -- sessions -------------------------------------------------------------

    def _opener(self):
        jar = http.cookiejar.CookieJar()
        return jar, urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))

    def sign_in(self, account, password):
        host, port = self.backend
        jar, opener = self._opener()
        base = f"http://{host}:{port}"
        body = json.dumps({"userName": account, "password": password, "rememberLogin": 0}).encode()
        request = urllib.request.Request(base + "/SOGo/connect", data=body, method="POST",
                                         headers={"Content-Type": "application/json;charset=utf-8",
                                                  "Accept": "application/json, text/plain, */*"})
        with opener.open(request, timeout=60) as reply:
            raw = reply.headers.get_all("Set-Cookie") or []
            reply.read()
        if not any(c.startswith("0xHIGHFLYxSOGo=") for c in raw):
            raise RuntimeError("SOGo gave no session cookie: " + repr(raw))
        return raw, f"/SOGo/so/{account}/Mail/view"

    def expire(self):
        """Every session ends, as after SOGo's session timeout: the sessions
        table is emptied and the cache (which holds the users' credentials
        and SOGo's session data) flushed."""
        self.psql("DELETE FROM sogo_sessions_folder;")
        with socket.create_connection(("127.0.0.1", self.cache_port), timeout=5) as s:
            s.sendall(b"flush_all\r\n")
            s.recv(100)

    def proxy_headers(self):
        return {}

#!/usr/bin/python3
"""The web-mails' mail store: Dovecot (IMAP) on 127.0.0.1, from a folder of its
own, with one account and seeded mails.

  mail_store.py FOLDER    starts it, prints "port <n>" and "ready", runs until
                          SIGTERM or SIGINT.

The seeded attachments' bytes are written to FOLDER/expected/<name>, so that a
test compares what a web-mail saved with them, byte for byte.
"""
import email.policy
import grp
import os
import pwd
import signal
import socket
import subprocess
import sys
import time
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.header import Header
from email.utils import format_datetime, make_msgid
from datetime import datetime, timedelta, timezone

ACCOUNT = "demo@mivra.test"
PASSWORD = "Webmail-Pa55"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def payload(seed, size):
    """Bytes of every value, the same for the same seed."""
    out = bytearray()
    state = seed
    while len(out) < size:
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out += state.to_bytes(8, "little")
    return bytes(out[:size])


# Each attachment: (the name the user sees, how its header carries the name,
# its bytes). "2231": filename*=UTF-8''…; "2047": an encoded word in the
# name, as older mail programs write it; "2047-gb": the same in GB18030;
# "ascii": a plain name.
ATTACHMENTS = [
    ("季度报告 2026.pdf", "2231", payload(1, 48 * 1024)),
    ("会议纪要.docx", "2047", payload(2, 20 * 1024)),
    ("预算表（终稿）.xlsx", "2047-gb", payload(3, 12 * 1024)),
    ("photo 01.jpg", "ascii", payload(4, 64 * 1024)),
    ("说明.txt", "2231", "第一行\n第二行，中文内容。\n".encode("utf-8")),
]


def attachment_part(name, form, data):
    part = MIMEApplication(data, "octet-stream")
    if form == "2231":
        part.add_header("Content-Disposition", "attachment", filename=("utf-8", "", name))
        part.set_param("name", ("utf-8", "", name))
    elif form in ("2047", "2047-gb"):
        charset = "utf-8" if form == "2047" else "gb18030"
        encoded = Header(name, charset).encode()
        # The encoded word inside quotes, as the mail programs that write it do.
        part.add_header("Content-Disposition", f'attachment; filename="{encoded}"')
        part.set_param("name", encoded)
    else:
        part.add_header("Content-Disposition", "attachment", filename=name)
        part.set_param("name", name)
    return part


def messages():
    """The seeded mails, oldest first: (flags, bytes)."""
    start = datetime(2026, 12, 28, 9, 0, tzinfo=timezone(timedelta(hours=8)))
    out = []

    def head(msg, subject, sender, when):
        msg["Subject"] = Header(subject, "utf-8").encode() if not subject.isascii() else subject
        msg["From"] = sender
        msg["To"] = ACCOUNT
        msg["Date"] = format_datetime(when)
        msg["Message-ID"] = make_msgid(domain="mivra.test")
        return msg

    for i in range(3):
        plain = MIMEText(f"这是第 {i + 1} 封普通邮件。\n\n祝好，\n王小明\n", "plain", "utf-8")
        out.append(("\\Seen", head(plain, f"普通邮件 {i + 1}", "wang@mivra.test", start + timedelta(hours=i))))

    mixed = MIMEMultipart("mixed")
    mixed.attach(MIMEText("附件见下，请查收。\n", "plain", "utf-8"))
    for name, form, data in ATTACHMENTS:
        mixed.attach(attachment_part(name, form, data))
    out.append(("", head(mixed, "附件：中文名称的文件", "li@mivra.test", start + timedelta(days=1))))

    links = MIMEMultipart("alternative")
    links.attach(MIMEText("请写信给 zhang@mivra.test ，或者 mailto:zhang@mivra.test?subject=%E4%BD%A0%E5%A5%BD\n",
                          "plain", "utf-8"))
    links.attach(MIMEText(
        '<html><body><p>请写信给 <a href="mailto:zhang@mivra.test?subject=%E4%BD%A0%E5%A5%BD&amp;body=%E7%AC%AC%E4%B8%80%E8%A1%8C%0D%0A%E7%AC%AC%E4%BA%8C%E8%A1%8C">张先生</a>'
        '，抄送 <a href="mailto:li@mivra.test?cc=wang@mivra.test">李女士</a>。</p></body></html>\n', "html", "utf-8"))
    out.append(("", head(links, "邮件链接", "zhao@mivra.test", start + timedelta(days=2))))

    html = MIMEMultipart("alternative")
    html.attach(MIMEText("本周简报（纯文本版本）\n", "plain", "utf-8"))
    html.attach(MIMEText(
        '<html><head><style>h1{color:#2a6;font-family:sans-serif} td{border:1px solid #ccc;padding:4px}</style></head>'
        '<body><h1>本周简报</h1><p>一份 <b>HTML</b> 邮件，带有表格。</p>'
        '<table><tr><td>项目</td><td>进度</td></tr><tr><td>迁移</td><td>80%</td></tr></table></body></html>\n',
        "html", "utf-8"))
    out.append(("", head(html, "本周简报（HTML）", "news@mivra.test", start + timedelta(days=3))))
    # compat32: the headers as written here, each name in the form chosen above.
    return [(flags, msg.as_bytes(policy=email.policy.compat32)) for flags, msg in out]


class MailStore:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.account = ACCOUNT
        self.password = PASSWORD
        self.port = None
        self.process = None
        # "2.3.19.1 (9b53102964)" on Debian 12, "2.4.1-4 (7d8c0e5759)" on 13.
        words = subprocess.run(["/usr/sbin/dovecot", "--version"], capture_output=True, text=True).stdout.split()
        number = words[0].split("-")[0] if words else "0"
        self.version = tuple(int(n) for n in number.split(".") if n.isdigit())

    def _write_config(self):
        f = self.folder
        root = os.getuid() == 0
        if root:
            # Dovecot runs neither its login processes nor a mailbox as root:
            # the package's own users for the first, nobody for the mail.
            internal, login = "dovecot", "dovenull"
            mail_user = pwd.getpwnam("nobody")
            mail_group = grp.getgrgid(mail_user.pw_gid).gr_name
            internal_group = "dovecot"
        else:
            me = pwd.getpwuid(os.getuid())
            internal = login = me.pw_name
            internal_group = grp.getgrgid(os.getgid()).gr_name
            mail_user = me
            mail_group = internal_group
        with open(os.path.join(f, "passwd"), "w") as out:
            out.write(f"{ACCOUNT}:{{PLAIN}}{PASSWORD}\n")
        common = f"""base_dir = {f}/run
state_dir = {f}/state
log_path = {f}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = no
auth_mechanisms = plain login
default_internal_user = {internal}
default_internal_group = {internal_group}
default_login_user = {login}
first_valid_uid = 1
service imap-login {{
  inet_listener imap {{
    {"listen" if self.version >= (2, 4) else "address"} = 127.0.0.1
    port = {self.port}
  }}
  inet_listener imaps {{
    port = 0
  }}
  chroot =
}}
service anvil {{
  chroot =
}}
"""
        if self.version >= (2, 4):
            # Dovecot 2.4 (Debian 13) names its settings anew, and wants to
            # be told which version of them a file is written for.
            written_for = ".".join(str(n) for n in self.version[:3])
            config = f"""dovecot_config_version = {written_for}
dovecot_storage_version = {written_for}
{common}auth_allow_cleartext = yes
mail_driver = maildir
mail_path = {f}/mail/%{{user}}
passdb passwd-file {{
  passwd_file_path = {f}/passwd
  default_password_scheme = PLAIN
}}
userdb static {{
  fields {{
    uid = {mail_user.pw_name}
    gid = {mail_group}
    home = {f}/mail/%{{user}}
  }}
}}
"""
        else:
            config = f"""{common}disable_plaintext_auth = no
mail_location = maildir:{f}/mail/%u
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {f}/passwd
}}
userdb {{
  driver = static
  args = uid={mail_user.pw_name} gid={mail_group} home={f}/mail/%u
}}
"""
        with open(os.path.join(f, "dovecot.conf"), "w") as out:
            out.write(config)
        return mail_user

    def _seed(self, mail_user):
        maildir = os.path.join(self.folder, "mail", ACCOUNT)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub), exist_ok=True)
        for n, (flags, data) in enumerate(messages()):
            info = ":2," + ("S" if "Seen" in flags else "")
            with open(os.path.join(maildir, "cur", f"{1767000000 + n}.M{n}P1.mivra{info}"), "wb") as out:
                out.write(data)
        expected = os.path.join(self.folder, "expected")
        os.makedirs(expected, exist_ok=True)
        for name, _, data in ATTACHMENTS:
            with open(os.path.join(expected, name), "wb") as out:
                out.write(data)
        if os.getuid() == 0:
            for top, dirs, files in os.walk(os.path.join(self.folder, "mail")):
                for name in [top] + [os.path.join(top, x) for x in dirs + files]:
                    os.chown(name, mail_user.pw_uid, mail_user.pw_gid)

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        # Dovecot's users reach the folder: as root, every folder on the way
        # to it may be entered by them (a test's own is private to it).
        os.chmod(self.folder, 0o755)
        if os.getuid() == 0:
            above = os.path.dirname(self.folder)
            while above != os.path.dirname(above):
                mode = os.stat(above).st_mode
                if mode & 0o001 == 0:
                    os.chmod(above, mode | 0o711)
                above = os.path.dirname(above)
        for attempt in range(5):
            self.port = free_port()
            mail_user = self._write_config()
            self._seed(mail_user)
            self.process = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", os.path.join(self.folder, "dovecot.conf")],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=open(os.path.join(self.folder, "dovecot.err"), "w"))
            for _ in range(100):
                if self.process.poll() is not None:
                    break
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                        if s.recv(200).startswith(b"* OK"):
                            return
                except OSError:
                    time.sleep(0.05)
            self.stop()
        raise RuntimeError("Dovecot did not start: " + self.log())

    def log(self):
        text = ""
        for name in ("dovecot.err", "dovecot.log"):
            try:
                with open(os.path.join(self.folder, name)) as f:
                    text += f.read()
            except OSError:
                pass
        return text

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


def serve_until_told(stops):
    """Prints ready, then waits for SIGTERM or SIGINT; then calls each of
    stops, last started first."""
    done = []
    signal.signal(signal.SIGTERM, lambda *_: done.append(1))
    signal.signal(signal.SIGINT, lambda *_: done.append(1))
    print("ready", flush=True)
    try:
        while not done:
            time.sleep(0.2)
    finally:
        for stop in reversed(stops):
            try:
                stop()
            except Exception as error:  # every part is stopped, whatever one does
                print(f"stopping: {error}", file=sys.stderr)


if __name__ == "__main__":
    store = MailStore(sys.argv[1])
    store.start()
    print(f"port {store.port}", flush=True)
    serve_until_told([store.stop])

"""Roundcube (Debian's roundcube-core) as a test peer.

Roundcube's own files stay where the package put them (/usr/share/roundcube);
everything of this run is in the folder it is given: the configuration (its
own folder, named to Roundcube before it loads a thing), the SQLite database,
the temp and log folders, and the router script of PHP's built-in server,
which serves Roundcube's static files and hands every other request to its
index.php. IMAP is the mail store's Dovecot; there is no SMTP (sending is not
tested), its address is a port that nothing listens on.
"""
import http.cookiejar
import json
import os
import re
import secrets
import signal
import socket
import sqlite3
import subprocess
import time
import urllib.parse
import urllib.request

ROUNDCUBE = "/usr/share/roundcube"
PHP = "/usr/bin/php"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def php_string(value):
    """A PHP string literal."""
    return "'" + str(value).replace("\\", "\\\\").replace("'", "\\'") + "'"


# Settings that the package keeps in its own defaults file under /etc, which
# this run never reads: what the tested pages need, written out here.
DEFAULTS = {
    "db_dsnr": "",
    "db_prefix": "",
    "db_persistent": False,
    "db_max_allowed_packet": None,
    "imap_auth_type": None,
    "imap_conn_options": None,
    "imap_timeout": 10,
    "imap_delimiter": None,
    "imap_cache": None,
    "messages_cache": False,
    "smtp_user": "",
    "smtp_pass": "",
    "smtp_auth_type": None,
    "smtp_timeout": 5,
    "log_driver": "file",
    "log_date_format": "d-M-Y H:i:s O",
    "log_logins": False,
    "log_errors": True,
    "per_user_logging": False,
    "sql_debug": False,
    "imap_debug": False,
    "smtp_debug": False,
    "debug_level": 1,
    "devel_mode": False,
    "enable_installer": False,
    "use_https": False,
    "ip_check": False,
    "referer_check": False,
    "x_frame_options": "sameorigin",
    "session_lifetime": 30,
    "session_domain": "",
    "session_name": "roundcube_sessid",
    "session_auth_name": "roundcube_sessauth",
    "session_path": None,
    "session_samesite": "Strict",
    "session_storage": "db",
    "login_autocomplete": 0,
    "login_lc": 2,
    "login_username_maxlen": 1024,
    "login_password_maxlen": 1024,
    "login_rate_limit": 3,
    "auto_create_user": True,
    "username_domain": "",
    "username_domain_forced": False,
    "mail_domain": "",
    "product_name": "Roundcube Webmail",
    "useragent": "Roundcube Webmail",
    "support_url": "",
    "skins_allowed": [],
    "dark_mode_support": False,
    "display_product_info": 1,
    "standard_windows": False,
    "plugins": [],
    "message_sort_col": "",
    "message_sort_order": "DESC",
    "list_cols": ["subject", "status", "fromto", "date", "size", "flag", "attachment"],
    "mail_pagesize": 50,
    "max_pagesize": 200,
    "addressbook_pagesize": 50,
    "min_refresh_interval": 60,
    "refresh_interval": 60,
    "keep_alive": 60,
    "undo_timeout": 0,
    "upload_progress": False,
    "max_message_size": "100M",
    "max_recipients": 0,
    "max_group_members": 0,
    "mime_param_folding": 1,
    "draft_autosave": 300,
    "compose_extwin": False,
    "htmleditor": 0,
    "prettydate": True,
    "date_format": "Y-m-d",
    "time_format": "H:i",
    "date_long": "Y-m-d H:i",
    "timezone": "auto",
    "layout": "widescreen",
    "message_extwin": False,
    "message_show_email": False,
    "prefer_html": True,
    "show_images": 0,
    "message_threading": [],
    "default_charset": "UTF-8",
    "drafts_mbox": "Drafts",
    "junk_mbox": "Junk",
    "sent_mbox": "Sent",
    "trash_mbox": "Trash",
    "create_default_folders": False,
    "protect_default_folders": True,
    "show_real_foldernames": False,
    "skip_deleted": False,
    "read_when_deleted": True,
    "flag_for_deletion": False,
    "delete_junk": False,
    "logout_purge": False,
    "logout_expunge": False,
    "inline_images": True,
    "mdn_requests": 0,
    "mdn_default": False,
    "dsn_default": False,
    "reply_mode": 0,
    "reply_same_folder": False,
    "reply_all_mode": 0,
    "sig_below": False,
    "sig_separator": True,
    "default_font": "Verdana",
    "default_font_size": "10pt",
    "display_next": True,
    "mail_read_time": 0,
    "autoexpand_threads": 0,
    "check_all_folders": False,
    "spellcheck_before_send": False,
    "addressbook_sort_col": "surname",
    "addressbook_name_listing": 0,
    "addressbook_search_mods": None,
    "addressbook_search_mode": 0,
    "autocomplete_addressbooks": ["sql"],
    "autocomplete_min_length": 1,
    "autocomplete_threads": 0,
    "autocomplete_max": 15,
    "address_book_type": "sql",
    "ldap_public": [],
    "collected_recipients": True,
    "collected_senders": True,
    "contactlist_fields": ["name", "firstname", "surname", "email"],
    "contact_search_name": "{name} {email}",
    "contact_form_mode": "private",
    "default_addressbook": "0",
    "show_additional_headers": [],
    "enable_caching": False,
    "mime_types": None,
    "client_mimetypes": None,
    "line_length": 72,
    "send_format_flowed": True,
    "generic_message_footer": "",
    "generic_message_footer_html": "",
    "http_received_header": False,
    "http_received_header_encrypt": False,
    "request_path": None,
    "assets_path": "",
    "assets_dir": "",
    "use_secure_urls": False,
    "quota_zero_as_unlimited": False,
    "performance_stats": False,
    "enable_spellcheck": False,
    "spellcheck_engine": "googie",
    "spellcheck_dictionary": False,
    "spellcheck_languages": None,
    "identities_level": 0,
    "identity_image_size": 64,
    "advanced_prefs": [],
    "dont_override": [],
    "disabled_actions": [],
    "lock_special_folders": False,
    "trusted_host_patterns": [],
    "oauth_provider": None,
    "imap_vendor": None,
    "imap_force_caps": False,
    "imap_force_lsub": False,
    "imap_force_ns": False,
    "imap_skip_hidden_folders": False,
    "imap_dual_use_folders": None,
    "imap_disabled_caps": [],
    "imap_ns_personal": None,
    "imap_ns_other": None,
    "imap_ns_shared": None,
    "namespace_fixed": False,
    "mailvelope_main_keyring": False,
    "mailvelope_keysize": 4096,
    "keyservers": [],
    "compose_save_localstorage": True,
    "skin_logo": None,
    "skin_include_php": False,
    "additional_logo_types": [],
}


def php_value(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(php_value(v) for v in value) + "]"
    if isinstance(value, dict):
        return "[" + ", ".join(php_string(k) + " => " + php_value(v) for k, v in value.items()) + "]"
    return php_string(value)


def php_config(settings):
    return "<?php\n" + "".join("$config[%s] = %s;\n" % (php_string(k), php_value(v)) for k, v in settings.items())


# Requests for these paths are Roundcube's static files, served as they are;
# everything else goes to its index.php (whatever the path: nothing else of
# its folder is run).
ROUTER = """<?php
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
if (preg_match('#^/(skins|program/js|program/resources|plugins)/[^?]*\\.(css|js|png|gif|jpg|svg|ico|woff2?|ttf|eot|map|html|txt)$#', $path)
    && strpos($path, '..') === false && is_file(%(root)s . $path)) {
    return false;
}
define('INSTALL_PATH', %(root)s . '/');
define('RCMAIL_CONFIG_DIR', %(config)s);
chdir(INSTALL_PATH);
require INSTALL_PATH . 'index.php';
"""


class WebMail:
    name = "roundcube"
    static = {}

    def __init__(self, folder, store):
        self.folder = os.path.abspath(folder)
        self.store = store
        self.backend = None
        self.process = None
        self.log = None

    # ----- its processes

    def start(self):
        config = os.path.join(self.folder, "config")
        for sub in ("config", "temp", "logs"):
            os.makedirs(os.path.join(self.folder, sub), exist_ok=True)
        self.database = os.path.join(self.folder, "roundcube.db")
        db = sqlite3.connect(self.database)
        with open(os.path.join(ROUNDCUBE, "SQL", "sqlite.initial.sql"), encoding="utf-8") as sql:
            db.executescript(sql.read())
        db.commit()
        db.close()
        port = free_port()
        settings = {
            "db_dsnw": "sqlite:///%s?mode=0600" % self.database,
            # Plain IMAP (no TLS) on the store's port.
            "imap_host": "127.0.0.1:%d" % self.store.port,
            "smtp_host": "127.0.0.1:%d" % free_port(),
            "des_key": secrets.token_hex(12),
            "language": "zh_CN",
            "skin": "elastic",
            "temp_dir": os.path.join(self.folder, "temp") + "/",
            "log_dir": os.path.join(self.folder, "logs") + "/",
            "plugins": ["filesystem_attachments"],
            "support_url": "",
        }
        with open(os.path.join(config, "defaults.inc.php"), "w", encoding="utf-8") as f:
            f.write(php_config(DEFAULTS))
        with open(os.path.join(config, "config.inc.php"), "w", encoding="utf-8") as f:
            f.write(php_config(settings))
        router = os.path.join(self.folder, "router.php")
        with open(router, "w", encoding="utf-8") as f:
            f.write(ROUTER % {"root": php_string(ROUNDCUBE), "config": php_string(config)})
        self.log = open(os.path.join(self.folder, "php.log"), "wb")
        env = {"PATH": "/usr/bin:/bin", "PHP_CLI_SERVER_WORKERS": "4", "HOME": self.folder, "TZ": "UTC"}
        self.process = subprocess.Popen(
            [PHP, "-n", "-c", self.php_ini(), "-S", "127.0.0.1:%d" % port, "-t", ROUNDCUBE, router],
            cwd=self.folder, env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.backend = ("127.0.0.1", port)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("php -S ended: %s" % self.php_log())
            try:
                with socket.create_connection(self.backend, timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("php -S did not listen within 20 s: %s" % self.php_log())

    def php_ini(self):
        """PHP's settings of this run: the system's php.ini is not read (-n),
        so the extensions Roundcube needs are named here, from PHP's own
        folder of them."""
        ini = os.path.join(self.folder, "php.ini")
        lines = ["memory_limit = 256M", "upload_max_filesize = 20M", "post_max_size = 25M",
                 "session.gc_probability = 0", "display_errors = Off", "log_errors = On", "error_log = " +
                 os.path.join(self.folder, "logs", "php-errors.log")]
        scan = subprocess.run([PHP, "-r", "echo PHP_EXTENSION_DIR;"], capture_output=True, text=True,
                              env={"PATH": "/usr/bin:/bin"}).stdout.strip()
        # Debian builds these as modules; the rest is compiled in.
        for ext in ("pdo", "pdo_sqlite", "sqlite3", "mbstring", "intl", "xml", "dom", "simplexml", "xmlreader",
                    "xmlwriter", "iconv", "fileinfo", "ctype", "exif", "tokenizer", "posix", "sockets", "gd", "curl",
                    "zip"):
            if os.path.exists(os.path.join(scan, ext + ".so")):
                lines.append("extension = " + ext)
        with open(ini, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return ini

    def php_log(self):
        try:
            with open(os.path.join(self.folder, "php.log"), encoding="utf-8", errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None
        if self.log is not None:
            self.log.close()
            self.log = None

    # ----- its sessions

    def url(self, path):
        return "http://%s:%d%s" % (self.backend[0], self.backend[1], path)

    def sign_in(self, account, password):
        """Roundcube's own login, as its login page does it: the page gives a
        request token and a session cookie, the form is posted with both.
        Returns the cookies for the browser and the mailbox's path."""
        jar = http.cookiejar.CookieJar()
        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar), NoRedirect())
        with opener.open(self.url("/?_task=login"), timeout=20) as page:
            html = page.read().decode("utf-8", "replace")
        token = re.search(r'name="_token" value="([^"]+)"', html)
        if not token:
            raise RuntimeError("no request token on Roundcube's login page")
        form = urllib.parse.urlencode({"_task": "login", "_action": "login", "_token": token.group(1),
                                       "_timezone": "Asia/Shanghai", "_url": "", "_user": account,
                                       "_pass": password}).encode()
        try:
            opener.open(urllib.request.Request(self.url("/?_task=login"), data=form), timeout=20).close()
            raise RuntimeError("Roundcube refused the login (no redirect)")
        except urllib.error.HTTPError as answer:
            if answer.code != 302 or "_task=login" in (answer.headers.get("Location") or ""):
                raise RuntimeError("Roundcube refused the login: %d %s" % (answer.code, answer.headers.get("Location")))
        cookies = [c for c in jar if c.value and c.value != "-del-"]
        if not any(c.name == "roundcube_sessauth" for c in cookies):
            raise RuntimeError("Roundcube gave no session after the login")
        return ["%s=%s; Path=%s; HttpOnly" % (c.name, c.value, c.path or "/") for c in cookies], \
            "/?_task=mail&_mbox=INBOX"

    def expire(self):
        """Every session ends: the session table emptied, as its lifetime's
        end would leave it."""
        db = sqlite3.connect(self.database, timeout=10)
        db.execute("DELETE FROM session")
        db.commit()
        db.close()

    def proxy_headers(self):
        return {}


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


if __name__ == "__main__":
    # By hand: roundcube.py <folder> <imap port> <account> <password>
    import sys

    class Store:
        port = int(sys.argv[2])

    mail = WebMail(sys.argv[1], Store())
    mail.start()
    try:
        print(json.dumps(mail.sign_in(sys.argv[3], sys.argv[4])), flush=True)
        print("backend", mail.backend[1], flush=True)
        sys.stdin.read()
    finally:
        mail.stop()

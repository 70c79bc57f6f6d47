"""Horde with its mail application IMP, from Debian's packages, as a test peer.

PHP's built-in server serves a document root of the peer's own: a folder of
links to the package's files in /usr/share/horde, but with Horde's and IMP's
config/ folders, the static cache and the themes its own. Horde finds its
base through HORDE_BASE (defined before each script by a prepended file) and
each application's configuration under the registry's fileroot, so nothing of
the machine's /etc/horde configures it. The package's own defaults that Horde
reads from those folders (the preferences' defaults, the languages, the MIME
viewers, the default theme) are taken from where Debian installs them, each
checked against dpkg's record of it first: a file an administrator changed
would make this peer something else than the package, and is refused.

IMP signs in to the mail store's Dovecot (plain LOGIN, no TLS); preferences,
sessions, caches and form tokens are files in the peer's folder; no database
and no mail server. The language is Simplified Chinese (zh_CN), as a Chinese
user's Horde is: glibc's zh_CN.UTF-8 locale is built into the folder
(localedef), since Horde's translations need it and a machine may have none.

Debian's Horde was written for PHP 7: where the tests' pages meet what PHP 8
took away, PHP 7's each() is defined before each script, and a library file
that needs a change for PHP 8 is used from a copy with that change (PHP8
below); Horde does no name lookups (no Net_DNS2 for it), so nothing reaches
the machine's name servers.
"""
import hashlib
import http.client
import os
import re
import secrets
import signal
import socket
import subprocess
import time
import urllib.parse

SHARE = "/usr/share/horde"
PACKAGES = ("php-horde", "php-horde-imp")
# The package's defaults for each configuration folder: (the folder as Debian
# installs it, the files Horde reads there besides the configuration).
DEFAULTS = {
    "config": ("/etc/horde/horde", ("prefs.php", "nls.php", "mime_drivers.php", "motd.php", "spelling.php")),
    "imp/config": ("/etc/horde/imp", ("prefs.php", "mime_drivers.php")),
}
THEMES = {
    "themes/default": "/etc/horde/themes-available.d/default/horde",
    "imp/themes/default": "/etc/horde/themes-available.d/default/imp",
}
LANGUAGE = "zh_CN"
# IMP's dynamic view of the INBOX (its name in base64url, as IMP writes it).
MAILBOX = "/imp/dynamic.php?page=mailbox#mbox:SU5CT1g"
# Horde picks its view (dynamic, basic, smartmobile) and what the browser can
# do (the HTML editor) from the browser's name, at the login and at the first
# page of IMP's after it. Mivra's engine is a desktop Chromium, but it names
# itself as a phone (app/mailbox/webview.h), for which Horde would choose its
# smartmobile view (whose sign-out reads "Log out", untranslated) and no HTML
# editor (without which IMP's dynamic compose page fails in its script): the
# peer signs in as the engine is, a desktop Chromium, and so the session is
# the desktop one a Chinese user of Horde has.
CHROMIUM = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/118.0.0.0 Safari/537.36")


EACH = """if (!function_exists('each')) {
    function each(&$array)
    {
        $key = key($array);
        if ($key === null) {
            return false;
        }
        $value = current($array);
        next($array);
        return array(1 => $value, 'value' => $value, 0 => $key, 'key' => $key);
    }
}
"""

# Horde's libraries as PHP 8 needs them: file (under /usr/share/php), and
# the changes, each (what the file has, what it becomes).
PHP8 = {
    # PHP 8 throws a ValueError, where PHP 7 threw a ReflectionException,
    # for a method named by null: IMP's compose page asks so.
    "Horde/Core/Ajax/Application/Handler.php": [
        ("} catch (ReflectionException $e) {", "} catch (ReflectionException | ValueError $e) {"),
    ],
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def php_string(value):
    return "'" + str(value).replace("\\", "\\\\").replace("'", "\\'") + "'"


def shipped_checksums():
    """dpkg's MD5 of each file that Horde's packages install as a conffile."""
    out = subprocess.run(["/usr/bin/dpkg-query", "-W", "-f=${Conffiles}\\n", *PACKAGES],
                         capture_output=True, text=True, check=True).stdout
    sums = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            sums[parts[0]] = parts[1]
    return sums


def copy_shipped(source, target, sums):
    """Copies a file of the package's as it shipped it; refuses a changed one."""
    with open(source, "rb") as f:
        data = f.read()
    expected = sums.get(source)
    if expected is None or hashlib.md5(data).hexdigest() != expected:
        raise RuntimeError(f"{source} is not the file Horde's package installed")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        out.write(data)


class WebMail:
    name = "horde"
    static = {}

    def __init__(self, folder, store):
        self.folder = os.path.abspath(folder)
        self.store = store
        self.backend = None
        self.process = None
        self.docroot = os.path.join(self.folder, "docroot")
        self.sessions = os.path.join(self.folder, "sessions")

    # -- the document root and the configuration --------------------------

    def _docroot(self):
        """Links to every file of the package's, except the folders of the
        peer's own: the configuration, the static cache and the themes."""
        own = {"config", "static", "themes", "imp"}
        os.makedirs(self.docroot)
        for entry in os.listdir(SHARE):
            # (.htaccess: Apache's, a link into /etc/horde.)
            if entry not in own and not entry.startswith("."):
                os.symlink(os.path.join(SHARE, entry), os.path.join(self.docroot, entry))
        imp = os.path.join(self.docroot, "imp")
        os.makedirs(imp)
        for entry in os.listdir(os.path.join(SHARE, "imp")):
            if entry not in ("config", "themes"):
                os.symlink(os.path.join(SHARE, "imp", entry), os.path.join(imp, entry))
        for name in ("static", "themes", "imp/themes", "config/registry.d", "imp/config"):
            os.makedirs(os.path.join(self.docroot, name), exist_ok=True)
        for name in ("tmp", "prefs", "cache", "vfs", "tokens", "locale", "sessions"):
            os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        sums = shipped_checksums()
        for target, (source, files) in DEFAULTS.items():
            for name in files:
                copy_shipped(os.path.join(source, name), os.path.join(self.docroot, target, name), sums)
        for target, source in THEMES.items():
            for top, _, files in os.walk(source):
                for name in files:
                    path = os.path.join(top, name)
                    copy_shipped(path, os.path.join(self.docroot, target, os.path.relpath(path, source)), sums)

    def _config(self):
        f = self.folder
        root = self.docroot
        with open(os.path.join(self.folder, "prepend.php"), "w") as out:
            # Horde's scripts are links into /usr/share/horde, where their
            # own __DIR__ points; Horde's base is this document root.
            out.write(f"<?php\nif (!defined('HORDE_BASE')) define('HORDE_BASE', {php_string(root)});\n")
            # IMP 6.2 walks its mail lists and a mail's parts with each(),
            # which PHP 8 no longer has: the list of the INBOX and the mail
            # view fail without it. PHP 7's, as a site on PHP 8 brings it.
            out.write(EACH)
        with open(os.path.join(root, "config", "registry.php"), "w") as out:
            out.write(f"""<?php
$this->applications = array(
    'horde' => array(
        'fileroot' => {php_string(root)},
        'webroot' => '',
        'initial_page' => 'services/portal/index.php',
        'name' => _("Horde"),
        'provides' => 'horde',
        'jsfs' => {php_string(root + '/js')},
        'jsuri' => '/js',
        'staticfs' => {php_string(root + '/static')},
        'staticuri' => '/static',
        'themesfs' => {php_string(root + '/themes')},
        'themesuri' => '/themes',
    ),
    'imp' => array(
        'fileroot' => {php_string(root + '/imp')},
        'webroot' => '/imp',
        'name' => _("Mail"),
        'provides' => array('mail', 'contacts/favouriteRecipients'),
    ),
    'imp-menu' => array(
        'app' => 'imp',
        'menu_parent' => 'imp',
        'status' => 'topbar',
    ),
);
""")
        # The origin the browser sees is the front's: full URLs (redirects)
        # name the host and port of the request, as behind a web server.
        with open(os.path.join(root, "config", "conf.php"), "w") as out:
            out.write(f"""<?php
$host = isset($_SERVER['HTTP_HOST']) ? $_SERVER['HTTP_HOST'] : '127.0.0.1';
$conf['use_ssl'] = 0;
$conf['secret_key'] = {php_string(secrets.token_hex(24))};
$conf['server']['name'] = preg_replace('/:\\d+$/', '', $host);
$conf['server']['port'] = preg_match('/:(\\d+)$/', $host, $m) ? (int)$m[1] : 80;
$conf['urls']['token_lifetime'] = 30;
$conf['urls']['hmac_lifetime'] = 30;
$conf['urls']['pretty'] = false;
$conf['safe_ips'] = array();
$conf['session']['name'] = 'Horde';
$conf['session']['use_only_cookies'] = true;
$conf['session']['timeout'] = 0;
$conf['session']['cache_limiter'] = 'nocache';
$conf['session']['max_time'] = 72000;
$conf['cookie']['domain'] = '';
$conf['cookie']['path'] = '/';
$conf['sql']['phptype'] = false;
$conf['nosql']['phptype'] = false;
$conf['ldap']['useldap'] = false;
$conf['auth']['admins'] = array();
$conf['auth']['checkip'] = false;
$conf['auth']['checkbrowser'] = false;
$conf['auth']['resetpassword'] = false;
$conf['auth']['alternate_login'] = false;
$conf['auth']['redirect_on_logout'] = false;
$conf['auth']['list_users'] = 'input';
$conf['auth']['params']['app'] = 'imp';
$conf['auth']['driver'] = 'application';
$conf['auth']['params']['count_bad_logins'] = false;
$conf['auth']['params']['login_block'] = false;
$conf['auth']['params']['login_block_count'] = 5;
$conf['auth']['params']['login_block_time'] = 5;
$conf['signup']['allow'] = false;
$conf['log']['priority'] = 'WARNING';
$conf['log']['ident'] = 'HORDE';
$conf['log']['name'] = {php_string(f + '/horde.log')};
$conf['log']['type'] = 'file';
$conf['log']['params']['append'] = true;
$conf['log']['enabled'] = true;
$conf['log_accesskeys'] = false;
$conf['prefs']['maxsize'] = 65535;
$conf['prefs']['params']['directory'] = {php_string(f + '/prefs')};
$conf['prefs']['driver'] = 'File';
$conf['alarms']['driver'] = false;
$conf['group']['driver'] = 'Mock';
$conf['perms']['driver'] = 'Null';
$conf['share']['no_sharing'] = true;
$conf['share']['auto_create'] = true;
$conf['share']['world'] = true;
$conf['share']['any_group'] = false;
$conf['share']['hidden'] = false;
$conf['share']['cache'] = false;
$conf['share']['driver'] = 'Null';
$conf['cache']['default_lifetime'] = 86400;
$conf['cache']['params']['dir'] = {php_string(f + '/cache')};
$conf['cache']['params']['sub'] = 0;
$conf['cache']['params']['no_gc'] = false;
$conf['cache']['compress'] = true;
$conf['cache']['use_memorycache'] = '';
$conf['cache']['driver'] = 'File';
$conf['cachecss'] = false;
$conf['cachecssparams']['url_version_param'] = true;
$conf['cachejs'] = false;
$conf['cachejsparams']['url_version_param'] = true;
$conf['cachethemes'] = false;
$conf['lock']['driver'] = 'Null';
$conf['token']['params']['token_dir'] = {php_string(f + '/tokens')};
$conf['token']['driver'] = 'File';
$conf['history']['driver'] = 'Null';
$conf['davstorage']['driver'] = 'Null';
$conf['mailer']['params']['sendmail_path'] = '/bin/false';
$conf['mailer']['params']['sendmail_args'] = '-oi';
$conf['mailer']['type'] = 'sendmail';
$conf['vfs']['params']['vfsroot'] = {php_string(f + '/vfs')};
$conf['vfs']['type'] = 'File';
$conf['sessionhandler']['type'] = 'Builtin';
$conf['sessionhandler']['hashtable'] = false;
$conf['spell']['driver'] = '';
$conf['gnupg']['keyserver'] = array();
$conf['gnupg']['timeout'] = 10;
$conf['openssl']['cafile'] = '';
$conf['openssl']['path'] = '';
$conf['nobase64_img'] = false;
$conf['image']['driver'] = false;
$conf['exif']['driver'] = 'Bundled';
$conf['timezone']['location'] = '';
$conf['problems']['tickets'] = false;
$conf['problems']['email'] = false;
$conf['menu']['links']['help'] = 'all';
$conf['menu']['links']['prefs'] = 'authenticated';
$conf['menu']['links']['problem'] = 'never';
$conf['menu']['links']['login'] = 'never';
$conf['menu']['links']['logout'] = 'authenticated';
$conf['portal']['fixed_blocks'] = array();
$conf['accounts']['driver'] = 'null';
$conf['user']['verify_from_addr'] = false;
$conf['user']['select_view'] = false;
$conf['facebook']['enabled'] = false;
$conf['twitter']['enabled'] = false;
$conf['urlshortener'] = false;
$conf['weatherdata']['enabled'] = false;
$conf['imap']['enabled'] = false;
$conf['imsp']['enabled'] = false;
$conf['kolab']['enabled'] = false;
$conf['hashtable']['driver'] = 'none';
$conf['activesync']['enabled'] = false;
$conf['testdisable'] = true;
$conf['debug_level'] = E_ALL & ~E_NOTICE & ~E_DEPRECATED;
$conf['max_exec_time'] = 0;
$conf['compress_pages'] = false;
$conf['umask'] = 077;
$conf['tmpdir'] = {php_string(f + '/tmp')};
""")
        with open(os.path.join(root, "config", "prefs.local.php"), "w") as out:
            # Chinese as a Chinese user's Horde shows it.
            out.write(f"<?php\n$_prefs['language']['value'] = {php_string(LANGUAGE)};\n")
        with open(os.path.join(root, "imp", "config", "conf.php"), "w") as out:
            out.write("""<?php
$conf['user']['allow_view_source'] = true;
$conf['server']['server_list'] = 'none';
$conf['compose']['use_vfs'] = false;
$conf['compose']['link_attachments'] = false;
$conf['compose']['attach_size_limit'] = 0;
$conf['compose']['attach_count_limit'] = 0;
$conf['compose']['reply_limit'] = 200000;
$conf['compose']['ac_threshold'] = 3;
$conf['compose']['htmlsig_img_size'] = 30000;
$conf['pgp']['keylength'] = false;
$conf['maillog']['driver'] = 'none';
$conf['sentmail']['driver'] = 'Null';
$conf['contactsimage']['backends'] = array();
$conf['tasklist']['use_tasklist'] = false;
$conf['notepad']['use_notepad'] = false;
""")
        with open(os.path.join(root, "imp", "config", "backends.php"), "w") as out:
            out.write(f"""<?php
$servers['imap'] = array(
    'disabled' => false,
    'name' => 'Mivra IMAP',
    'hostspec' => '127.0.0.1',
    'hordeauth' => false,
    'protocol' => 'imap',
    'port' => {int(self.store.port)},
    'secure' => false,
    'maildomain' => 'mivra.test',
    'cache' => false,
);
""")

    def _no_resolver(self):
        """Horde looks up the names of the addresses it is asked from (and
        of the links in a mail) through Net_DNS2 where that is installed,
        asking the machine's name servers: the tests reach no network. A
        library folder ahead of PHP's own has a Net_DNS2_Resolver that defines
        nothing, and Horde goes on as without Net_DNS2, naming each address
        by itself. (Net_DNS2's file cache also fails on PHP 8 once its file
        is empty, turning the page it ends into a 500.)"""
        stub = os.path.join(self.folder, "php-lib", "Net", "DNS2")
        os.makedirs(stub)
        with open(os.path.join(stub, "Resolver.php"), "w") as out:
            out.write("<?php\n// No name lookups: see tests/webmail/horde.py.\n")

    def _php8(self):
        """Where Horde's libraries fail on PHP 8 in what the tests do, a copy
        of the library's file with the change that PHP 8 needs, in the
        library folder ahead of PHP's own (each change is checked to apply)."""
        for name, changes in PHP8.items():
            with open(os.path.join("/usr/share/php", name)) as f:
                text = f.read()
            for old, new in changes:
                if old not in text:
                    raise RuntimeError(f"{name} has changed: Horde's PHP 8 change does not apply")
                text = text.replace(old, new)
            target = os.path.join(self.folder, "php-lib", name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w") as out:
                out.write(text)

    def _locale(self):
        """glibc's zh_CN.UTF-8, built into the folder: Horde's gettext
        translations need the locale to exist."""
        target = os.path.join(self.folder, "locale", LANGUAGE + ".UTF-8")
        subprocess.run(["/usr/bin/localedef", "-i", LANGUAGE, "-f", "UTF-8", target],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=open(os.path.join(self.folder, "localedef.err"), "w"), check=False)
        if not os.path.exists(os.path.join(target, "LC_MESSAGES")):
            raise RuntimeError("localedef could not build " + LANGUAGE + ".UTF-8")

    # -- the server ---------------------------------------------------------

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        started = time.monotonic()
        self._docroot()
        self._config()
        self._no_resolver()
        self._php8()
        self._locale()
        env = {
            "PATH": "/usr/bin:/bin",
            "LOCPATH": os.path.join(self.folder, "locale"),
            "PHP_CLI_SERVER_WORKERS": "4",
            "TMPDIR": os.path.join(self.folder, "tmp"),
            "HOME": self.folder,
        }
        for attempt in range(5):
            port = free_port()
            self.process = subprocess.Popen(
                ["/usr/bin/php", "-d", "display_errors=0",
                 "-d", "log_errors=1",
                 "-d", "include_path=.:" + os.path.join(self.folder, "php-lib") + ":/usr/share/php",
                 "-d", "error_log=" + os.path.join(self.folder, "php.log"),
                 "-d", "auto_prepend_file=" + os.path.join(self.folder, "prepend.php"),
                 "-d", "session.save_handler=files",
                 "-d", "session.save_path=" + self.sessions,
                 "-d", "session.gc_probability=0",
                 "-d", "upload_tmp_dir=" + os.path.join(self.folder, "tmp"),
                 "-d", "sys_temp_dir=" + os.path.join(self.folder, "tmp"),
                 "-d", "memory_limit=256M",
                 "-S", f"127.0.0.1:{port}", "-t", self.docroot],
                cwd=self.docroot, env=env, stdin=subprocess.DEVNULL,
                stdout=open(os.path.join(self.folder, "php-server.out"), "w"),
                stderr=subprocess.STDOUT,
                # A group of its own: its workers (PHP_CLI_SERVER_WORKERS)
                # outlive the server's own process unless they are ended too.
                start_new_session=True)
            for _ in range(100):
                if self.process.poll() is not None:
                    break
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=1):
                        self.backend = ("127.0.0.1", port)
                        break
                except OSError:
                    time.sleep(0.05)
            if self.backend:
                break
            self.stop()
        if not self.backend:
            raise RuntimeError("PHP's server did not start for Horde: " + self.log())
        self.start_seconds = time.monotonic() - started

    def log(self):
        text = ""
        for name in ("php-server.out", "php.log", "horde.log"):
            try:
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    text += f.read()[-4000:]
            except OSError:
                pass
        return text

    def stop(self):
        """Ends PHP's server and its workers (the whole of its group)."""
        if self.process:
            group = self.process.pid
            for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
                try:
                    os.killpg(group, sig)
                except ProcessLookupError:
                    break
                deadline = time.monotonic() + wait
                while time.monotonic() < deadline:
                    self.process.poll()  # (the server's own, reaped)
                    try:
                        os.killpg(group, 0)
                    except ProcessLookupError:
                        break
                    time.sleep(0.05)
                else:
                    continue
                break
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        self.process = None
        self.backend = None

    # -- signing in ---------------------------------------------------------

    def _request(self, method, path, body=None, cookies=None, headers=None):
        connection = http.client.HTTPConnection(*self.backend, timeout=60)
        sent = {"Host": f"{self.backend[0]}:{self.backend[1]}", "User-Agent": CHROMIUM}
        if cookies:
            sent["Cookie"] = "; ".join(f"{k}={v}" for k, v in cookies.items())
        if body is not None:
            sent["Content-Type"] = "application/x-www-form-urlencoded"
        sent.update(headers or {})
        connection.request(method, path, body=body, headers=sent)
        reply = connection.getresponse()
        data = reply.read()
        connection.close()
        return reply, data

    def sign_in(self, account, password):
        """Horde's own login form, as its page posts it; returns the session's
        cookies for the browser and IMP's INBOX."""
        cookies = {}
        set_cookies = []

        def keep(reply):
            for name, value in reply.getheaders():
                if name.lower() == "set-cookie":
                    set_cookies.append(value)
                    pair = value.split(";", 1)[0]
                    key, _, val = pair.partition("=")
                    if val == "deleted":
                        cookies.pop(key.strip(), None)
                    else:
                        cookies[key.strip()] = val

        reply, page = self._request("GET", "/login.php")
        keep(reply)
        text = page.decode("utf-8", "replace")
        form = {}
        for tag in re.findall(r"<input\b[^>]*>", text):
            name = re.search(r'\bname="([^"]*)"', tag)
            value = re.search(r'\bvalue="([^"]*)"', tag)
            if name:
                form[name.group(1)] = value.group(1) if value else ""
        form.update({"horde_user": account, "horde_pass": password, "login_post": "1",
                     "new_lang": LANGUAGE})
        reply, _ = self._request("POST", "/login.php", urllib.parse.urlencode(form), cookies)
        keep(reply)
        if reply.status not in (302, 303) or "Horde" not in cookies:
            raise RuntimeError(f"Horde's login did not sign in: {reply.status} {self.log()}")
        # IMP's own start of the session (its first page after the login).
        reply, _ = self._request("GET", MAILBOX.split("#")[0], cookies=cookies)
        keep(reply)
        if reply.status != 200:
            raise RuntimeError(f"IMP's mailbox after the login: {reply.status} {self.log()}")
        # The browser gets the session as Horde set it last (the session id
        # is renewed at the login), each cookie once.
        last = {}
        for value in set_cookies:
            last[value.split("=", 1)[0].strip()] = value
        return list(last.values()), MAILBOX

    def expire(self):
        """Every session ends, as after a timeout: Horde's session files go."""
        for name in os.listdir(self.sessions):
            try:
                os.unlink(os.path.join(self.sessions, name))
            except OSError:
                pass

    def proxy_headers(self):
        return {}

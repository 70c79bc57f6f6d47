#!/usr/bin/env python3
"""Makes a folder that holds only what a fresh Debian machine would have after
scripts/setup: the programs (OUT/bin, for PATH) and the D-Bus services
(OUT/dbus-services, for a session bus's servicedir) of the packages named, the
packages they depend on, and the packages that every Debian system has
(Essential, or of priority required). The tests run with nothing else, so
that a command that scripts/setup does not install fails here as it would on
a fresh machine, and a service of the developer's desktop (a notification
daemon, say) is never started on the tests' bus.

    sealed_path.py OUT PACKAGE...
"""
import os
import re
import sys

STATUS = "/var/lib/dpkg/status"
INFO = "/var/lib/dpkg/info"
BIN_DIRS = ("/usr/bin", "/usr/sbin", "/bin", "/sbin")
SERVICE_DIR = "/usr/share/dbus-1/services"


def installed_packages():
    """Package name -> its fields, for every installed package."""
    packages = {}
    with open(STATUS, encoding="utf-8", errors="replace") as status:
        for stanza in status.read().split("\n\n"):
            fields = {}
            key = None
            for line in stanza.splitlines():
                if line[:1] in (" ", "\t") and key:
                    fields[key] += "\n" + line
                elif ":" in line:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
            if fields.get("Status", "").endswith(" installed") and "Package" in fields:
                packages[fields["Package"]] = fields
    return packages


def alternatives(field):
    """A Depends field as a list of groups of alternative names."""
    groups = []
    for group in field.split(","):
        names = [re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", name).strip().split(":")[0] for name in group.split("|")]
        names = [name for name in names if name]
        if names:
            groups.append(names)
    return groups


def closure(wanted, packages):
    providers = {}
    for name, fields in packages.items():
        for group in alternatives(fields.get("Provides", "")):
            for virtual in group:
                providers.setdefault(virtual, []).append(name)

    def resolve(name):
        if name in packages:
            return [name]
        return providers.get(name, [])

    have = set()
    todo = [name for name, fields in packages.items()
            if fields.get("Essential") == "yes" or fields.get("Priority") == "required"]
    missing = []
    for name in wanted:
        found = resolve(name)
        if not found:
            missing.append(name)
        todo.extend(found)
    while todo:
        name = todo.pop()
        if name in have:
            continue
        have.add(name)
        fields = packages[name]
        for key in ("Pre-Depends", "Depends"):
            for group in alternatives(fields.get(key, "")):
                # apt keeps an alternative that is there; on a fresh machine it
                # takes the first. Either way one of them, not all.
                for alternative in group:
                    found = resolve(alternative)
                    if found:
                        todo.extend(found[:1])
                        break
    return have, missing


def files_of(name, arch):
    for list_name in (f"{name}.list", f"{name}:{arch}.list"):
        path = os.path.join(INFO, list_name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as listing:
                return [line.rstrip("\n") for line in listing]
    return []


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out, wanted = sys.argv[1], sys.argv[2:]
    packages = installed_packages()
    have, missing = closure(wanted, packages)
    if missing:
        sys.exit("sealed_path: not installed: " + " ".join(missing))
    programs, services, real = {}, {}, set()
    for name in sorted(have):
        for path in files_of(name, packages[name].get("Architecture", "")):
            directory, base = os.path.split(path)
            if directory in BIN_DIRS and os.path.isfile(path) and os.access(path, os.X_OK):
                programs.setdefault(base, path)
                real.add(os.path.realpath(path))
            elif directory == SERVICE_DIR and base.endswith(".service"):
                services[base] = path
    # Names chosen by update-alternatives (awk, c++, x-www-browser) belong to
    # no package: they count where the program they lead to does.
    for directory in BIN_DIRS:
        if not os.path.isdir(directory) or os.path.islink(directory):
            continue
        for base in os.listdir(directory):
            path = os.path.join(directory, base)
            if os.path.islink(path) and os.readlink(path).startswith("/etc/alternatives/"):
                if os.path.realpath(path) in real:
                    programs.setdefault(base, path)
    for sub, entries in (("bin", programs), ("dbus-services", services)):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
        for base, path in entries.items():
            os.symlink(path, os.path.join(out, sub, base))


if __name__ == "__main__":
    main()

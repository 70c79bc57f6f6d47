"""What a process and all that descend from it use, read from /proc.

  process_tree.py pss PID [--detail]   the PSS (KiB) summed over the tree; with
                                       --detail, each process's on standard
                                       error, by its kind (its --type=, else
                                       its program; no page address)
  process_tree.py memory PID           "RSS PSS" (KiB) summed over the tree
  process_tree.py maps PID [N] [--each]
                                       the N (default 25) largest PSS shares
                                       over the tree by what is mapped (a
                                       file's name, [heap], [anon], …), KiB;
                                       with --each, for each process
  process_tree.py threads PID          one line a thread: pid, tid, kind/name,
                                       CPU ticks (user + system), context
                                       switches (voluntary + not)
"""
import os
import sys


def tree(root):
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            ppid = int(open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(pid))
    todo = [root]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        yield pid


def kind(pid, fallback=None):
    words = open("/proc/%d/cmdline" % pid).read().replace("\0", " ").split()
    found = next((w for w in words if w.startswith("--type=")), None)
    if found:
        return found[len("--type="):]
    # (A browser names its process after its page.)
    return fallback or os.path.basename(words[0]).split("?")[0][:40]


def kib(pid, path, key):
    """The value (KiB) of `key` ("Pss:", "VmRSS:") in /proc/PID/PATH."""
    return next(int(line.split()[1]) for line in open("/proc/%d/%s" % (pid, path)) if line.startswith(key))


def pss(root, detail):
    total = 0
    for pid in tree(root):
        try:
            value = kib(pid, "smaps_rollup", "Pss:")
            total += value
            if detail:
                sys.stderr.write("    %8.1f MiB  %s\n" % (value / 1024, kind(pid)))
        except (OSError, StopIteration):
            pass
    print(total)


def memory(root):
    rss = pss = 0
    for pid in tree(root):
        try:
            rss, pss = rss + kib(pid, "status", "VmRSS:"), pss + kib(pid, "smaps_rollup", "Pss:")
        except (OSError, StopIteration):
            pass
    print(rss, pss)


def maps(root, count, each=False):
    if each:
        for pid in tree(root):
            try:
                print("  %s:" % kind(pid))
            except OSError:
                continue
            _maps([pid], count)
        return
    _maps(tree(root), count)


def _maps(pids, count):
    shares = {}
    for pid in pids:
        try:
            name = None
            for line in open("/proc/%d/smaps" % pid):
                words = line.split()
                if not words[0].endswith(":") or "-" in words[0]:
                    # A mapping's head: address, modes, offset, device, inode[, name].
                    name = os.path.basename(words[5]) if len(words) > 5 else "[anon]"
                    if name.startswith("memfd:") or name.startswith("SYSV"):
                        name = "[shared memory]"
                elif words[0] == "Pss:":
                    shares[name] = shares.get(name, 0) + int(words[1])
        except OSError:
            pass
    for name, value in sorted(shares.items(), key=lambda item: -item[1])[:count]:
        print("%8d  %s" % (value, name))


def threads(root):
    for pid in tree(root):
        try:
            what = kind(pid, "Mivra")
            for tid in os.listdir("/proc/%d/task" % pid):
                stat = open("/proc/%d/task/%s/stat" % (pid, tid)).read()
                name = stat[stat.index("(") + 1:stat.rindex(")")].replace(" ", "_")
                fields = stat.rsplit(")", 1)[1].split()
                ticks = int(fields[11]) + int(fields[12])
                switches = sum(int(line.split()[1]) for line in open("/proc/%d/task/%s/status" % (pid, tid))
                               if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
                print(pid, tid, what + "/" + name, ticks, switches)
        except OSError:
            pass


if __name__ == "__main__":
    if sys.argv[1] == "pss":
        pss(int(sys.argv[2]), "--detail" in sys.argv[3:])
    elif sys.argv[1] == "memory":
        memory(int(sys.argv[2]))
    elif sys.argv[1] == "maps":
        numbers = [a for a in sys.argv[3:] if a.isdigit()]
        maps(int(sys.argv[2]), int(numbers[0]) if numbers else 25, "--each" in sys.argv[3:])
    else:
        threads(int(sys.argv[2]))

#!/usr/bin/python3
"""One run of the one-click sign-in, timed from outside as its user meets it.

  signin_probe.py BUTTON_ROW MAILBOX_ROW LOADED -- COMMAND...

Starts COMMAND (Mivra, with a saved account), and reads the X screen and the
program's console (its standard error):
  button   the purple sign-in button on row BUTTON_ROW (ms from the start);
  pss      the proportional memory (PSS) of the program and its engine's processes then,
           and again once the console says the web view was made ready
           ("网页组件已准备好") and a second more has passed;
  press    a press of Return (the saved-account form's sign-in button has
           the keyboard), then: the mailbox's purple header on row MAILBOX_ROW
           (first paint; MAILBOX_ROW "-": not looked for, -1) and the console's line
           holding LOADED (load end);
  reload   a press of F5 in the loaded mailbox, until the next LOADED line.
Prints "button_ms … pss_login_kib … pss_warm_kib … paint_ms … loaded_ms …
reload_ms …" and ends the program.
"""
import os
import signal
import subprocess
import sys
import threading
import time

from frame_probe import Screen

PURPLE = 0x673AB7


def family_pss_kib(pid):
    """The proportional memory of `pid` and of every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    family, grew = {pid}, True
    while grew:
        grew = False
        for child, parent in parents.items():
            if parent in family and child not in family:
                family.add(child)
                grew = True
    total = 0
    for member in family:
        try:
            with open("/proc/%d/smaps_rollup" % member) as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def main():
    button_row, loaded = int(sys.argv[1]), sys.argv[3].encode()
    mailbox_row = None if sys.argv[2] == "-" else int(sys.argv[2])
    command = sys.argv[5:]
    screen = Screen()
    lines = []  # (moment, line) of the console
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def read():
        for line in process.stderr:
            lines.append((time.monotonic(), line))
    threading.Thread(target=read, daemon=True).start()

    def wait(condition, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and process.poll() is None:
            found = condition()
            if found:
                return found
            time.sleep(0.001)
        raise SystemExit("timed out (%d lines, process %s); console: " % (len(lines), process.poll())
                         + b"".join(l for _, l in lines[-20:]).decode(errors="replace"))

    def line_after(moment, text):
        return lambda: next((t for t, l in list(lines) if t > moment and text in l), None)

    try:
        wait(lambda: screen.colour_on(button_row, PURPLE))
        button = time.monotonic() - start
        pss_login = family_pss_kib(process.pid)
        ready = wait(line_after(start, "网页组件已准备好".encode()))
        time.sleep(1)
        pss_warm = family_pss_kib(process.pid)
        press = time.monotonic()
        subprocess.run(["xdotool", "key", "Return"], check=True)
        paint = press - 0.001
        if mailbox_row is not None:
            paint = wait(lambda: screen.colour_on(mailbox_row, PURPLE) and time.monotonic())
        loaded_at = wait(line_after(press, loaded))
        time.sleep(1)
        reload = time.monotonic()
        subprocess.run(["xdotool", "key", "F5"], check=True)
        reloaded_at = wait(line_after(reload, loaded))
        if os.environ.get("SIGNIN_TRACE"):
            sys.stderr.write("press at %.6f (CLOCK_MONOTONIC)\n" % press)
            for t, l in lines:
                if t >= press - 0.05:
                    sys.stderr.write("%8.1f %s" % ((t - press) * 1000, l.decode(errors="replace")[:110] + "\n"))
        print("button_ms %.1f pss_login_kib %d pss_warm_kib %d ready_ms %.1f paint_ms %.1f loaded_ms %.1f reload_ms %.1f"
              % (button * 1000, pss_login, pss_warm, (ready - start) * 1000, (paint - press) * 1000,
                 (loaded_at - press) * 1000, (reloaded_at - reload) * 1000))
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""One run of Mivra's sign-in and first steps, timed from outside.

  jit_probe.py STEP... -- COMMAND...

Starts COMMAND (Mivra, with a saved account), waits until its console says
the web view was made ready ("网页组件已准备好") and a second more, and then
takes each STEP in turn, timing it from the action to the first console line
after it that holds its text ("A*B": A, and B after it), or, for a TEXT of
"shows=WORDS", to the moment a screen reader (AT-SPI) first finds WORDS in the
name or text of a showing node of Mivra's (what a page shows without a load of
its own: a mail in a preview frame, a dialog its script draws). WORDS must not
show before the action (the run fails if they do):
  key:KEY:TEXT     a key press (xdotool), e.g. key:Return:onLoadStop: http://…
  click:X,Y:TEXT   a left click at that point of the screen
  dismiss:X,Y:WORDS  not timed: if WORDS show within 5 s (a question of
                   Mivra's over the page), a click at X,Y, and a wait until
                   they are gone
Each step waits a second after the one before. Prints "step1_ms … step2_ms …"
(the timed steps), then "pass_ms" and the median time of one read of the
whole tree (the resolution of the "shows=" steps) when there was one, and
ends the program.
"""
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
passes = []  # the seconds each read of the accessibility tree took


def shows(words):
    """True when a showing node of Mivra's has WORDS in its name or text."""
    import atspi_client as a
    start = time.monotonic()
    try:
        for node in a.nodes(a.application()):
            if a.showing(node) and any(words in text for text in a.texts_of(node)):
                return True
        return False
    finally:
        passes.append(time.monotonic() - start)


def main():
    split = sys.argv.index("--")
    steps, command = sys.argv[1:split], sys.argv[split + 1:]
    lines = []  # (moment, line) of the console
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def read():
        for line in process.stderr:
            lines.append((time.monotonic(), line))
    threading.Thread(target=read, daemon=True).start()

    def wait(condition, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and process.poll() is None:
            found = condition()
            if found:
                return found
            time.sleep(0.001)
        raise SystemExit("timed out (process %s); console: " % process.poll()
                         + b"".join(l for _, l in lines[-20:]).decode(errors="replace"))

    def holds(line, text):
        # "A*B": A, and B after it.
        at = 0
        for part in text.split(b"*"):
            at = line.find(part, at)
            if at < 0:
                return False
            at += len(part)
        return True

    def line_after(moment, text):
        return lambda: next((t for t, l in list(lines) if t > moment and holds(l, text)), None)

    try:
        wait(line_after(0, "网页组件已准备好".encode()))
        times = []
        if any(":shows=" in step or step.startswith("dismiss:") for step in steps):
            from atspi_client import Atspi
            Atspi.init()
        for step in steps:
            time.sleep(1)
            kind, what, text = step.split(":", 2)
            if kind == "dismiss":
                x, y = what.split(",")
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and not shows(text):
                    time.sleep(0.1)
                if time.monotonic() < deadline:
                    subprocess.run(["xdotool", "mousemove", x, y, "click", "1"], check=True)
                    wait(lambda: not shows(text), 10)
                continue
            seen = text.startswith("shows=")
            if seen and shows(text[6:]):
                raise SystemExit("'%s' shows before the action" % text[6:])
            if kind == "key":
                action = ["xdotool", "key", what]
            else:
                x, y = what.split(",")
                action = ["xdotool", "mousemove", x, y, "click", "1"]
            moment = time.monotonic()
            subprocess.run(action, check=True)
            if seen:
                found = wait(lambda: shows(text[6:]) and time.monotonic())
            else:
                found = wait(line_after(moment, text.encode()))
            times.append((found - moment) * 1000)
        out = ["step%d_ms %.1f" % (i + 1, t) for i, t in enumerate(times)]
        if passes:
            out.append("pass_ms %.1f" % (sorted(passes)[len(passes) // 2] * 1000))
        print(" ".join(out))
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())

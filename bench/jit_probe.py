#!/usr/bin/python3
"""One run of Mivra's sign-in and first steps, timed from outside.

  jit_probe.py STEP... -- COMMAND...

Starts COMMAND (Mivra, with a saved account), waits until its console says
the web view was made ready ("网页组件已准备好") and a second more, and then
takes each STEP in turn, timing it from the action to the first console line
after it that holds its text ("A*B": A, and B after it):
  key:KEY:TEXT     a key press (xdotool), e.g. key:Return:onLoadStop: http://…
  click:X,Y:TEXT   a left click at that point of the screen
Each step waits a second after the one before. Prints "step1_ms … step2_ms …"
and ends the program.
"""
import os
import signal
import subprocess
import sys
import threading
import time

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
        for step in steps:
            time.sleep(1)
            kind, what, text = step.split(":", 2)
            if kind == "key":
                action = ["xdotool", "key", what]
            else:
                x, y = what.split(",")
                action = ["xdotool", "mousemove", x, y, "click", "1"]
            moment = time.monotonic()
            subprocess.run(action, check=True)
            times.append((wait(line_after(moment, text.encode())) - moment) * 1000)
        print(" ".join("step%d_ms %.1f" % (i + 1, t) for i, t in enumerate(times)))
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Times a program's start from outside, as its user sees it: from the moment
the process starts until a button of the given colour is on the X server's
screen, with the process's resident memory at that moment.

  frame_probe.py Y COLOUR -- COMMAND...

Starts COMMAND, then reads the screen's row Y every millisecond (one strip, by
XGetImage) until it holds a run of at least 100 pixels of COLOUR (#rrggbb): the
sign-in button. Prints "ms <time> rss_kib <memory> engine <yes|no>", where
engine tells whether a web-engine process was running, then ends the program.
"""
import ctypes
import ctypes.util
import os
import signal
import subprocess
import sys
import time

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XGetSubImage.restype = ctypes.c_void_p
x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                             ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def engine_running():
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if b"QtWebEngineProcess" in open("/proc/%s/cmdline" % entry, "rb").read():
                    return True
            except OSError:
                pass
    return False


class Screen:
    """Rows of the X server's screen, read through one reused strip."""

    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        self.root = x11.XDefaultRootWindow(self.display)
        self.width = x11.XDisplayWidth(self.display, 0)
        self.image = x11.XGetImage(self.display, self.root, 0, 0, self.width, 1, ALL_PLANES, Z_PIXMAP)

    def colour_on(self, y, colour):
        """True when row y holds a run of at least 100 pixels of that colour."""
        x11.XGetSubImage(self.display, self.root, 0, y, self.width, 1, ALL_PLANES, Z_PIXMAP, self.image, 0, 0)
        run = 0
        for x in range(0, self.width, 2):
            if x11.XGetPixel(self.image, x, 0) & 0xFFFFFF == colour:
                run += 2
                if run >= 100:
                    return True
            else:
                run = 0
        return False


def main():
    y, colour, command = int(sys.argv[1]), int(sys.argv[2].lstrip("#"), 16), sys.argv[4:]
    screen = Screen()
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = None
    while time.monotonic() - start < 20 and process.poll() is None:
        if screen.colour_on(y, colour):
            found = time.monotonic() - start
            break
        time.sleep(0.001)
    memory = rss_kib(process.pid) if process.poll() is None else 0
    engine = engine_running()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
    if found is None:
        print("no button on the screen")
        return 1
    print("ms %.1f rss_kib %d engine %s" % (found * 1000, memory, "yes" if engine else "no"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""An AT-SPI client, as a screen reader reads an application (python3-pyatspi).

  atspi_client.py poll --until FILE:TEXT --press NAME --log FILE -- COMMAND...
      Starts COMMAND with the accessibility bridge on and reads its whole tree
      every few milliseconds from the moment it starts (no cache: every read
      asks the application), presses the button whose name starts with NAME
      once it shows, and goes on until FILE holds TEXT; then ends it with
      SIGTERM. Exit 0: it lived; 3: it died of a signal; 4: it ended by itself.
  atspi_client.py race WINDOW SMALL LARGE
      Counts the children of the sign-in screen's scroll area while the window
      is SMALL (scroll bars showing), makes it LARGE (bars hidden) and asks for
      the last child counted: an index that has gone stale.
  atspi_client.py controls
      Prints "role<TAB>name" for every showing control of Mivra, and
      "<TAB>label" after it when a label names it (a labelled-by relation).
  atspi_client.py find TEXT
      Exit 0 when a showing node of Mivra's has TEXT in its name or text.
  atspi_client.py press NAME
      Presses the showing button of Mivra's whose name starts with NAME; exit 0
      when it found one.
  atspi_client.py texts
      Prints the name and the text of every showing node of Mivra's, one a line:
      everything a screen reader can read on the screen.
  atspi_client.py menu
      Prints "role<TAB>name" for every showing menu of Mivra's and each of its
      items, in the tree's order, and "<TAB>checked" after a checked item.
  atspi_client.py choose NAME
      Chooses (its first action) the showing menu item of Mivra's named NAME;
      exit 0 when it found one.
  atspi_client.py at [--prefix] NAME [ROLE]
      Prints "X Y", the screen point at the centre of the first showing node of
      Mivra's whose name is NAME, or whose description is (an icon's control
      whose title says what it does), with --prefix: starts with NAME; with
      ROLE, one of that role's name, e.g. "link"; as a screen reader shows
      where a control is. Exit 1 when none shows or it has no size on the
      screen.
      With --after TEXT first: the first such node after (in the order a
      screen reader reads them) one whose name or text is TEXT, e.g. the
      save button of the attachment so named, where each has one.
  atspi_client.py holding TEXT
      Prints "X Y", the screen point at the centre of the first showing node
      of Mivra's whose text holds TEXT (a text field, whatever its name); exit
      1 when none does.
"""
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The controls, each under one name of its role: the names the library gives
# change between its versions (2.56 calls a push button "button"), the roles
# do not.
CONTROLS = {Atspi.Role.ENTRY: "entry", Atspi.Role.PASSWORD_TEXT: "password text", Atspi.Role.PUSH_BUTTON: "push button",
            Atspi.Role.COMBO_BOX: "combo box", Atspi.Role.TOGGLE_BUTTON: "toggle button",
            Atspi.Role.CHECK_BOX: "check box", Atspi.Role.TEXT: "text", Atspi.Role.ALERT: "alert"}
# Menus and their items, named the same way.
MENUS = {Atspi.Role.MENU: "menu", Atspi.Role.POPUP_MENU: "popup menu", Atspi.Role.MENU_ITEM: "menu item",
         Atspi.Role.CHECK_MENU_ITEM: "check menu item", Atspi.Role.RADIO_MENU_ITEM: "radio menu item"}
ITEMS = (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM)


def application(pid=None, name="Mivra"):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is not None and (app.get_process_id() == pid or app.get_name() == name):
                app.set_cache_mask(Atspi.Cache.NONE)
                app.clear_cache()
                return app
        except GLib.Error:
            continue
    return None


def nodes(node, depth=0):
    """Every node below `node`, reading what a screen reader reads of each."""
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(min(count, 500)):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from nodes(child, depth + 1)


def read(node):
    for ask in (node.get_name, node.get_role, node.get_description, node.get_state_set, node.get_index_in_parent,
                node.get_relation_set, node.get_attributes, lambda: node.get_extents(Atspi.CoordType.SCREEN)):
        try:
            ask()
        except GLib.Error:
            pass


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def poll(args):
    until, press, log, command = args[2], args[4], args[6], args[8:]
    path, text = until.split(":", 1)
    pressed = False
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with open(log, "wb") as err:
        process = subprocess.Popen(command, env=env, stderr=err)
    walks = 0
    seen = False
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        app = application(process.pid)
        if app is not None:
            for node in nodes(app):
                read(node)
                if not pressed and node.get_role() == Atspi.Role.PUSH_BUTTON and showing(node) \
                        and (node.get_name() or "").startswith(press):
                    pressed = Atspi.Action.do_action(node, 0)
            walks += 1
        try:
            if text in open(path, encoding="utf-8", errors="replace").read():
                seen = True
                break
        except OSError:
            pass
        time.sleep(0.003)
    status = process.poll()
    if status is None:
        process.send_signal(signal.SIGTERM)
        status = process.wait(20)
        if status < 0:
            print("died of %s after %d readings" % (signal.Signals(-status).name, walks))
            return 3
        if not seen:
            print("lived, but %r never came: %d readings of the whole tree" % (text, walks))
            return 5
        print("lived: %d readings of the whole tree" % walks)
        return 0
    if status < 0:
        print("died of %s after %d readings" % (signal.Signals(-status).name, walks))
        return 3
    print("ended by itself with status %d" % status)
    return 4


def race(args):
    window, small, large = args[1], args[2].split("x"), args[3].split("x")

    def resize(size):
        subprocess.run(["xdotool", "windowsize", window, size[0], size[1]], check=True)
        time.sleep(0.4)

    resize(small)
    app = application()
    # The scroll area: a focusable filler (Qt's role for it) on the sign-in screen.
    area = next(node for node in nodes(app) if node.get_role() == Atspi.Role.FILLER and showing(node)
                and node.get_state_set().contains(Atspi.StateType.FOCUSABLE))
    count = area.get_child_count()
    resize(large)
    try:
        area.get_child_at_index(count - 1)
    except GLib.Error:
        pass
    print("asked for child %d of a scroll area that had %d" % (count - 1, count))
    return 0


def label_of(node):
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY and relation.get_n_targets() > 0:
            return relation.get_target(0).get_name()
    return None


def controls(_):
    for node in nodes(application()):
        try:
            role = node.get_role()
            if role in CONTROLS and showing(node):
                label = label_of(node)
                print("%s\t%s%s" % (CONTROLS[role], node.get_name(), "\t" + label if label else ""))
        except GLib.Error:
            continue  # gone while it was read (a page that changes)
    return 0


def texts_of(node):
    texts = [node.get_name() or ""]
    try:
        texts.append(Atspi.Text.get_text(node, 0, -1) or "")
    except (GLib.Error, TypeError):
        pass
    return texts


def find(args):
    for node in nodes(application()):
        if showing(node) and any(args[1] in text for text in texts_of(node)):
            return 0
    return 1


def press(args):
    for node in nodes(application()):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and showing(node) and (node.get_name() or "").startswith(args[1]):
            return 0 if Atspi.Action.do_action(node, 0) else 1
    return 1


def texts(_):
    for node in nodes(application()):
        if showing(node):
            for text in texts_of(node):
                if text:
                    print(text)
    return 0


def menu(_):
    for node in nodes(application()):
        role = node.get_role()
        if role in MENUS and showing(node):
            checked = node.get_state_set().contains(Atspi.StateType.CHECKED)
            print("%s\t%s%s" % (MENUS[role], node.get_name(), "\tchecked" if checked else ""))
    return 0


def choose(args):
    for node in nodes(application()):
        if node.get_role() in ITEMS and showing(node) and node.get_name() == args[1]:
            return 0 if Atspi.Action.do_action(node, 0) else 1
    return 1


def at(args):
    after = None
    if args[1] == "--after":
        after, args = args[2], args[2:]
    prefix = args[1] == "--prefix"
    args = args[1:] if prefix else args
    name, role = args[1], args[2] if len(args) > 2 else None
    for node in nodes(application()):
        try:
            if after is not None:
                said = [node.get_name() or ""]
                try:
                    said.append(Atspi.Text.get_text(node, 0, -1) or "")
                except (GLib.Error, TypeError, NotImplementedError):
                    pass
                if any(text.strip() == after for text in said) and showing(node):
                    after = None
                continue
            found = [node.get_name() or "", node.get_description() or ""]
            if not any(text.startswith(name) if prefix else text == name for text in found) or not showing(node):
                continue
            # (The role's name as CONTROLS gives it: the library's own names change.)
            if role is not None and CONTROLS.get(node.get_role(), node.get_role_name()) != role:
                continue
            box = node.get_extents(Atspi.CoordType.SCREEN)
        except GLib.Error:
            continue
        if box.width > 0 and box.height > 0:
            print("%d %d" % (box.x + box.width // 2, box.y + box.height // 2))
            return 0
    return 1


def holding(args):
    for node in nodes(application()):
        try:
            if not showing(node) or args[1] not in (Atspi.Text.get_text(node, 0, -1) or ""):
                continue
            box = node.get_extents(Atspi.CoordType.SCREEN)
        except (GLib.Error, TypeError, NotImplementedError):
            continue
        if box.width > 0 and box.height > 0:
            print("%d %d" % (box.x + box.width // 2, box.y + box.height // 2))
            return 0
    return 1


if __name__ == "__main__":
    Atspi.init()
    sys.exit({"poll": poll, "race": race, "controls": controls, "find": find, "press": press, "texts": texts,
              "menu": menu, "choose": choose,
              "at": at, "holding": holding}[sys.argv[1]](sys.argv[1:]))

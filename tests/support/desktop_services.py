#!/usr/bin/python3
"""A desktop's tray host and notification server on the test's own session
bus, as a desktop offers them (python3-gi):

    desktop_services.py LOG

Owns org.kde.StatusNotifierWatcher (a host is registered; an item that
registers is logged as "item SERVICE") and org.freedesktop.Notifications
(each Notify is logged as "notify ID SUMMARY|BODY"). The test clicks a
notice with the method org.mivra.Test.Click(ID) on the notification server,
which then emits ActionInvoked(ID, "default") as a desktop does. Prints
"ready" once both names are owned.

The tray host shows an item's menu (com.canonical.dbusmenu, at the path of
the item's Menu property) as a desktop's panel does, and a screen reader
reads what the panel made of it: org.mivra.TestTray.Menu(SERVICE) on the
watcher's object opens the menu (AboutToShow) and answers with a line
"role<TAB>name" for each item shown, "<TAB>checked" or "<TAB>disabled"
after it where so; org.mivra.TestTray.Choose(SERVICE, NAME) chooses the item of
that name as a click in the panel does (the Event "clicked"), and answers
whether there was one to choose.
"""
import re
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

log_path = sys.argv[1]
XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.mivra.Test">
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.mivra.TestTray">
    <method name="Menu"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="Choose">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="b" direction="out"/>
    </method>
  </interface>
</node>"""
node = Gio.DBusNodeInfo.new_for_xml(XML)
items = []
next_id = [0]
owned = []


def log(line):
    with open(log_path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        if service.startswith("/"):
            service = sender
        items.append(service)
        log("item " + service)
        connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)
    elif method == "RegisterStatusNotifierHost":
        invocation.return_value(None)
    elif method == "Notify":
        _app, replaces, _icon, summary, body, _actions, _hints, _timeout = parameters.unpack()
        if replaces:
            number = replaces
        else:
            next_id[0] += 1
            number = next_id[0]
        log(f"notify {number} {summary}|{body}")
        invocation.return_value(GLib.Variant("(u)", (number,)))
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test", "mivra", "1", "1.2")))
    elif method == "Click":
        number = parameters.unpack()[0]
        connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "ActionInvoked", GLib.Variant("(us)", (number, "default")))
        invocation.return_value(None)


MENU = "com.canonical.dbusmenu"


def ask(connection, service, path, interface, method, parameters):
    return connection.call_sync(service, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE, 5000,
                                None).unpack()


def menu_items(connection, service):
    """The item's menu as the panel shows it: (id, role, name, states) for
    each item, a submenu's items after it."""
    path = ask(connection, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
               GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")))[0]
    ask(connection, service, path, MENU, "AboutToShow", GLib.Variant("(i)", (0,)))
    _revision, layout = ask(connection, service, path, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
    found = []

    def walk(children):
        for number, properties, below in children:
            if properties.get("type") == "separator" or not properties.get("visible", True):
                continue
            # The label's "_" marks its access key, "__" is an underscore;
            # a description for assistive technology comes first.
            name = properties.get("accessible-desc") or re.sub(r"_(_?)", r"\1", properties.get("label", ""))
            if below or properties.get("children-display") == "submenu":
                role = "menu"
            else:
                role = {"checkmark": "check menu item", "radio": "radio menu item"}.get(
                    properties.get("toggle-type"), "menu item")
            states = []
            if properties.get("toggle-state") == 1:
                states.append("checked")
            if not properties.get("enabled", True):
                states.append("disabled")
            found.append((number, path, role, name, states))
            walk(below)

    walk(layout[2])
    return found


def test_call(connection, sender, path, interface, method, parameters, invocation):
    try:
        if method == "Menu":
            service = parameters.unpack()[0]
            lines = ["\t".join([role, name] + states)
                     for _number, _path, role, name, states in menu_items(connection, service)]
            invocation.return_value(GLib.Variant("(s)", ("\n".join(lines),)))
        elif method == "Choose":
            service, wanted = parameters.unpack()
            for number, menu_path, _role, name, states in menu_items(connection, service):
                if name == wanted and "disabled" not in states:
                    ask(connection, service, menu_path, MENU, "Event",
                        GLib.Variant("(isvu)", (number, "clicked", GLib.Variant("i", 0), 0)))
                    invocation.return_value(GLib.Variant("(b)", (True,)))
                    return
            invocation.return_value(GLib.Variant("(b)", (False,)))
    except GLib.Error as error:
        invocation.return_dbus_error("org.mivra.TestTray.Failed", error.message)


def get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def acquired(connection, name):
    owned.append(name)
    if len(owned) == 2:
        print("ready", flush=True)


def on_bus(connection, _name):
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get_property, None)
    connection.register_object("/StatusNotifierWatcher", node.interfaces[3], test_call, None, None)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[1], call, None, None)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[2], call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, on_bus, acquired,
                 None)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, None, acquired,
                 None)
GLib.MainLoop().run()

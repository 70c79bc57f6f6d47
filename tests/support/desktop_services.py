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
"""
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
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[1], call, None, None)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[2], call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, on_bus, acquired,
                 None)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, None, acquired,
                 None)
GLib.MainLoop().run()

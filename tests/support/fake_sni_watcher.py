#!/usr/bin/python3
"""A stand-in for a desktop's StatusNotifierWatcher with a host, on a private bus.

Serves org.kde.StatusNotifierWatcher on the bus at --address and says a host
is registered, so a Qt program on that bus shows its tray icon as a
StatusNotifierItem. It then plays the host's part on commands read from its
standard input, one a line, answering each with one line on standard output:

  item          "ITEM <service> <path>" once an item registered (waits up to 10 s),
                "NONE" otherwise
  activate      calls the item's Activate(10, 10), as a left click does
  context       calls the item's ContextMenu(10, 10), as a right click does

Calls answer "OK" or "ERR <message>". Prints "READY" once the name is owned;
exits after --lifetime seconds or when its standard input closes.
"""
import argparse
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPS = "org.freedesktop.DBus.Properties"
TIMEOUT = 5  # seconds for each call to the item
# Written out because Qt reads the properties from the introspection data, which dbus-python leaves out.
INTROSPECTION = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []  # (service, path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A host takes either a bus name (the item at /StatusNotifierItem) or an object path of the caller.
        if service.startswith("/"):
            item = (sender, service)
        else:
            item = (service, "/StatusNotifierItem")
        self.items.append(item)
        self.StatusNotifierItemRegistered("%s%s" % item)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(["%s%s" % i for i in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties()
        if interface != WATCHER or name not in props:
            raise dbus.exceptions.DBusException("no property " + name,
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER else {}


class Host:
    def __init__(self, bus, watcher):
        self.bus = bus
        self.watcher = watcher

    def item(self):
        return self.bus.get_object(*self.watcher.items[-1], introspect=False)

    def answer(self, command):
        if command == "item":
            return self.wait_for_item()
        if not self.watcher.items:
            return "ERR no item registered"
        try:
            if command == "activate":
                self.item().Activate(10, 10, dbus_interface=ITEM, timeout=TIMEOUT)
                return "OK"
            if command == "context":
                self.item().ContextMenu(10, 10, dbus_interface=ITEM, timeout=TIMEOUT)
                return "OK"
        except dbus.exceptions.DBusException as e:
            return "ERR " + " ".join(str(e).split())
        return "ERR unknown command " + command

    def wait_for_item(self):
        context = GLib.MainContext.default()
        deadline = GLib.get_monotonic_time() + 10 * 1000000
        while not self.watcher.items and GLib.get_monotonic_time() < deadline:
            context.iteration(False) or GLib.usleep(20000)
        return "ITEM %s %s" % self.watcher.items[-1] if self.watcher.items else "NONE"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--lifetime", type=int, default=120)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    name = dbus.service.BusName(WATCHER, bus)
    watcher = Watcher(bus)
    host = Host(bus, watcher)
    loop = GLib.MainLoop()

    def on_input(*_):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        print(host.answer(line.strip()), flush=True)
        return True

    GLib.timeout_add_seconds(args.lifetime, loop.quit)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    print("READY", flush=True)
    loop.run()
    del watcher, name


if __name__ == "__main__":
    main()

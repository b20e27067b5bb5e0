#!/usr/bin/python3
"""A stand-in for systemd-logind on a private bus, for tests of the power-off.

Serves org.freedesktop.login1 on the bus at --address, answers PowerOff and
PowerOffWithFlags as --policy says, and appends each call to --calls as one
line ("PowerOff false", "PowerOffWithFlags 16"). Nothing is ever powered off.
Prints "READY" once the name is owned; exits after --lifetime seconds or when
its standard input closes.

Policies, with the reasons a real logind gives:
  accept        every call is accepted
  inhibited     PowerOff is refused (an inhibitor of another user), the
                flags call that skips inhibitors is accepted
  refuse-all    every call is refused
"""
import argparse
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SKIP_INHIBITORS = 1 << 4
INHIBITED = ('Operation inhibited by "backup" (PID 4242 "rsync", user bob), '
             'reason is "Nightly backup".')
DENIED = "Interactive authentication required."


class Refused(dbus.exceptions.DBusException):
    def __init__(self, name, message):
        super().__init__(message, name=name)


class Manager(dbus.service.Object):
    def __init__(self, bus, policy, calls):
        super().__init__(bus, "/org/freedesktop/login1")
        self.policy = policy
        self.calls = calls

    def record(self, line):
        with open(self.calls, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b", out_signature="")
    def PowerOff(self, interactive):
        self.record("PowerOff " + ("true" if interactive else "false"))
        if self.policy == "inhibited":
            raise Refused("org.freedesktop.login1.OperationInhibited", INHIBITED)
        if self.policy == "refuse-all":
            raise Refused("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", DENIED)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="t", out_signature="")
    def PowerOffWithFlags(self, flags):
        self.record("PowerOffWithFlags %d" % flags)
        if self.policy == "inhibited" and flags & SKIP_INHIBITORS:
            return
        if self.policy != "accept":
            raise Refused("org.freedesktop.DBus.Error.AccessDenied", "Access denied")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--policy", choices=["accept", "inhibited", "refuse-all"], required=True)
    parser.add_argument("--calls", required=True)
    parser.add_argument("--lifetime", type=int, default=60)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    manager = Manager(bus, args.policy, args.calls)
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(args.lifetime, loop.quit)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: loop.quit() or False)
    print("READY", flush=True)
    loop.run()
    del manager, name


if __name__ == "__main__":
    main()

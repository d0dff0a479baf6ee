"""A stand-in for the desktop's notification service on the session bus given by
DBUS_SESSION_BUS_ADDRESS. Each Notify call is appended as one JSON line to the file given;
with "click" it then answers as a user clicking the notification would, with "close" as one
dismissing it, and with "keep" it keeps the notification without a word."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

record, mode = sys.argv[1], sys.argv[2]
IFACE = "org.freedesktop.Notifications"


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last = 0

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["stand-in", "orvelo-tests", "1", "1.2"]

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last += 1
        with open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body),
                                "actions": [str(a) for a in actions]}) + "\n")
        nid = self.last
        GLib.idle_add(self.answer, nid)
        return dbus.UInt32(nid)

    def answer(self, nid):
        if mode == "keep":  # a desktop that keeps notifications until they are dismissed
            return False
        if mode == "click":
            self.ActionInvoked(dbus.UInt32(nid), "default")
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(2 if mode == "click" else 1))
        return False

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName(IFACE, bus)
service = Service(bus)
print("READY", flush=True)
GLib.MainLoop().run()

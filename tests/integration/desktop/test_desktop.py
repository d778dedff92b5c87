#!/usr/bin/python3
"""A desktop of the tests' own on a private session bus: a StatusNotifierWatcher with a host, a
notification server, and the host side of the items and their menus, driven line by line.

Started by the tests with Debian's /usr/bin/python3 (python3-dbus, python3-gi) and the bus in
DBUS_SESSION_BUS_ADDRESS. Each line on standard input is one JSON command; each answer is one
JSON line on standard output. It answers {"ready": true} once its names are on the bus.

Commands ("cmd"):
  items                          the services registered with the watcher, in order
  get_all     service            the item's properties (byte arrays as hex)
  call        service path interface method signature args
                                 a method call on an item; {"result": [...]} or {"error": name}
  notifications                  every Notify received: id, app, replaces, icon, summary, body,
                                 actions, hints, timeout
  closed                         the ids that CloseNotification was asked for
  signals                        the signals the items sent: [member, path, args]
  invoke      id action [other]  sends ActionInvoked for the id, from the server or, with
                                 "other", from a second connection
  close       id reason          sends NotificationClosed
  stop_watcher / start_watcher   gives up the watcher's name, or takes it again
  vanish_on_register             the next registration makes the watcher give up its name
                                 without answering the call
  watcher_state                  whether the watcher's name is held, and how often it vanished
"""

import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"


def plain(value):
    """A D-Bus value as JSON: byte arrays as hex, structs as lists."""
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).hex()
    if isinstance(value, dbus.ByteArray):
        return bytes(value).hex()
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    return value


class Watcher(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.state = state

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def RegisterStatusNotifierItem(self, service, sender=None, reply=None, error=None):
        if self.state.get("vanish"):
            # The watcher goes away in the middle of the call, which is never answered.
            self.state["vanish"] = False
            self.state["vanished"] = self.state.get("vanished", 0) + 1
            self.state["desktop"].stop_watcher()
            return
        # An item may name itself by its well-known name or by a path on its own connection.
        name = service if not service.startswith("/") else sender
        self.state["items"].append(str(name))
        reply()

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.state["items"], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    def __init__(self, bus, state, capabilities):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.state = state
        self.capabilities = capabilities
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return self.capabilities

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if replaces:
            id_ = int(replaces)
        else:
            self.last_id += 1
            id_ = self.last_id
        self.state["notifications"].append({
            "id": id_, "app": str(app), "replaces": int(replaces), "icon": str(icon), "summary": str(summary),
            "body": str(body), "actions": [str(a) for a in actions], "hints": plain(hints), "timeout": int(timeout)})
        return id_

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, id_):
        self.state["closed"].append(int(id_))

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("lmx-test-desktop", "lmxcore", "1", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, id_, action):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, id_, reason):
        pass


class Desktop:
    def __init__(self, arguments):
        self.bus = dbus.SessionBus()
        self.state = {"items": [], "notifications": [], "closed": [], "signals": [], "desktop": self}
        self.watcher_name = None
        # The object is always there; the name only while the watcher runs.
        self.watcher = Watcher(self.bus, self.state)
        if arguments.watcher:
            self.start_watcher()
        self.notifications = None
        if arguments.notifications:
            capabilities = [c for c in arguments.capabilities.split(",") if c]
            self.notifications = Notifications(self.bus, self.state, capabilities)
            self.server_name = dbus.service.BusName(NOTIFICATIONS, self.bus)
        for interface in ("org.kde.StatusNotifierItem", "com.canonical.dbusmenu"):
            self.bus.add_signal_receiver(self.signal, dbus_interface=interface, member_keyword="member",
                                         path_keyword="path")
        # A watcher forgets an item whose name has no owner any more.
        self.bus.add_signal_receiver(self.owner_changed, signal_name="NameOwnerChanged",
                                     dbus_interface="org.freedesktop.DBus")
        self.other = None

    def owner_changed(self, name, before, after):
        if not after and str(name) in self.state["items"]:
            self.state["items"].remove(str(name))

    def signal(self, *args, member=None, path=None):
        self.state["signals"].append([member, path, plain(list(args))])

    def start_watcher(self):
        self.state["items"].clear()
        self.watcher_name = dbus.service.BusName(WATCHER, self.bus)

    def stop_watcher(self):
        # The last reference to the name goes, and with it the name.
        self.watcher_name = None

    def run(self, command):
        cmd = command["cmd"]
        if cmd == "items":
            return {"items": self.state["items"]}
        if cmd == "get_all":
            item = self.bus.get_object(command["service"], "/StatusNotifierItem", introspect=False)
            values = item.GetAll("org.kde.StatusNotifierItem", dbus_interface=dbus.PROPERTIES_IFACE)
            return {"properties": plain(values)}
        if cmd == "call":
            target = self.bus.get_object(command["service"], command["path"], introspect=False)
            method = target.get_dbus_method(command["method"], command["interface"])
            try:
                result = method(*command.get("args", []), signature=command.get("signature", ""))
            except dbus.DBusException as error:
                return {"error": error.get_dbus_name()}
            if result is None:
                return {"result": []}
            return {"result": plain(list(result)) if isinstance(result, tuple) else [plain(result)]}
        if cmd == "notifications":
            return {"notifications": self.state["notifications"]}
        if cmd == "closed":
            return {"closed": self.state["closed"]}
        if cmd == "signals":
            return {"signals": self.state["signals"]}
        if cmd == "invoke":
            if command.get("other"):
                # A peer that is not the server that took the notification.
                if self.other is None:
                    self.other = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
                message = dbus.lowlevel.SignalMessage("/org/freedesktop/Notifications", NOTIFICATIONS,
                                                      "ActionInvoked")
                message.append(dbus.UInt32(command["id"]), dbus.String(command["action"]))
                self.other.send_message(message)
                self.other.flush()
            else:
                self.notifications.ActionInvoked(dbus.UInt32(command["id"]), command["action"])
            return {"sent": True}
        if cmd == "close":
            self.notifications.NotificationClosed(dbus.UInt32(command["id"]), dbus.UInt32(command["reason"]))
            return {"sent": True}
        if cmd == "vanish_on_register":
            self.state["vanish"] = True
            return {"armed": True}
        if cmd == "watcher_state":
            return {"owned": self.watcher_name is not None, "vanished": self.state.get("vanished", 0)}
        if cmd == "stop_watcher":
            self.stop_watcher()
            return {"stopped": True}
        if cmd == "start_watcher":
            self.start_watcher()
            return {"started": True}
        return {"error": "unknown command " + cmd}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--watcher", action="store_true")
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--capabilities", default="actions,body")
    arguments = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    desktop = Desktop(arguments)
    loop = GLib.MainLoop()

    def answer(value):
        sys.stdout.write(json.dumps(value) + "\n")
        sys.stdout.flush()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            answer(desktop.run(json.loads(line)))
        except Exception as error:  # the test reads the failure rather than a silence
            answer({"error": "{}: {}".format(type(error).__name__, error)})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    answer({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The tray icon on a real panel and a real notification daemon, under Xvfb.

xfce4-panel 4.18 with its Status Tray plugin (the StatusNotifierWatcher and a host that draws
the menu with libdbusmenu-gtk3) and dunst run on a private session bus and X display; lmxhost
--desktop starts the real VM through the library from a plug-in home. The test clicks where a
person would, with xdotool (the tray's icons are not X windows), and checks what the panel and
the daemon report and what the library's commands did: the icon with its tooltip, the balloon
and its click, Activate, and every command of the menu the panel shows.

  real_panel_test.py --bin BUILD/bin --lib BUILD/lib --jdk JDK [--screenshot FILE]

With --screenshot it keeps a picture of the panel with the icon and its open menu (ImageMagick's
import). Exit status 0 when every check held.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
WEB_SITE = "https://www.quorvane.example/lumiox"
WAIT = 30.0
PANEL_SIZE = 32

PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%d"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
""" % PANEL_SIZE

# A click on a notification runs its default action, and notifications stay until clicked.
DUNST_CONFIG = """[global]
    font = Monospace 10
    origin = top-right
    offset = 10x50
    width = 300
    mouse_left_click = do_action, close_current
[urgency_normal]
    timeout = 0
"""

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.1)


class Session:
    """Xvfb, a private bus, xfconfd, the panel and dunst, with an environment of their own."""

    def __init__(self, root):
        self.root = root
        self.children = []
        env = dict(os.environ)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        folders = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_CACHE_HOME": "cache",
                   "XDG_DATA_HOME": "data", "XDG_RUNTIME_DIR": "runtime"}
        for name, folder in folders.items():
            path = os.path.join(root, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["NO_AT_BRIDGE"] = "1"
        env.pop("SESSION_MANAGER", None)
        self.env = env
        xfconf = os.path.join(env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(xfconf)
        with open(os.path.join(xfconf, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "dunst"))
        with open(os.path.join(env["XDG_CONFIG_HOME"], "dunst", "dunstrc"), "w") as f:
            f.write(DUNST_CONFIG)

    def start(self, arguments, **options):
        log = open(os.path.join(self.root, os.path.basename(arguments[0]) + ".log"), "ab")
        child = subprocess.Popen(arguments, env=self.env, stdout=options.get("stdout", log), stderr=log,
                                 stdin=options.get("stdin", subprocess.DEVNULL), start_new_session=True)
        self.children.append(child)
        return child

    def display(self):
        """Starts Xvfb on a free display and answers its number, or "" when none would start."""
        for _ in range(5):
            read, write = os.pipe()
            xvfb = subprocess.Popen(["/usr/bin/Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                                     "-nolisten", "tcp"], pass_fds=(write,), env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(write)
            display = os.read(read, 64).decode().strip()
            os.close(read)
            if display:
                self.children.append(xvfb)
                return display
            # Another X server (xvfb-run picks its number itself) took the same display at the
            # same moment: this one ended without one. Try again on the next free display.
            xvfb.wait()
            time.sleep(0.5)
        return ""

    def up(self):
        display = self.display()
        if not check(bool(display), "Xvfb started on a display of its own"):
            raise RuntimeError("no X server")
        self.env["DISPLAY"] = ":" + display
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % os.path.join(self.env["XDG_RUNTIME_DIR"], "bus"))
        daemon = self.start(["/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=1"],
                            stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().decode().strip()
        # The settings daemon the panel reads its seeded configuration from; no bus here starts
        # it on demand.
        self.bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.start([sorted(glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd"))[0]])
        # A panel that starts before the settings daemon owns its name finds no settings and
        # comes up as on a first run, without the Status Tray.
        wait_for(lambda: self.bus.name_has_owner("org.xfce.Xfconf"))
        self.start(["/usr/bin/xfce4-panel", "--disable-wm-check"])
        self.start(["/usr/bin/dunst"])

    def down(self):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGTERM)
        for child in reversed(self.children):
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()

    def run(self, arguments):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True, timeout=WAIT).stdout

    def watcher(self, name):
        try:
            proxy = self.bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
            return proxy.Get(WATCHER, name, dbus_interface=dbus.PROPERTIES_IFACE)
        except dbus.DBusException:
            return None

    def items(self):
        return [str(item) for item in (self.watcher("RegisteredStatusNotifierItems") or [])]

    def displayed(self):
        return int(self.run(["/usr/bin/dunstctl", "count", "displayed"]).strip() or "-1")

    def windows(self, *search):
        found = self.run(["/usr/bin/xdotool", "search", "--onlyvisible"] + list(search))
        return set(found.split())

    def geometry(self, window):
        shell = self.run(["/usr/bin/xdotool", "getwindowgeometry", "--shell", window])
        values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        return {key: int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}

    def click(self, x, y, button=1):
        self.run(["/usr/bin/xdotool", "mousemove", str(x), str(y), "click", str(button)])

    def keys(self, *names):
        self.run(["/usr/bin/xdotool", "key"] + list(names))


def plugin_home(root, arguments):
    home = os.path.join(root, "lumiox")
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "lib", "server"))
    for name in ("liblmxcore.so", "liblmxdesktop.so", "libdeploy.so", "lmxhost", "lmxpanel"):
        shutil.copy(os.path.join(arguments.bin, name), os.path.join(home, "bin"))
    for name in ("plugin.jar", "deploy.jar"):
        shutil.copy(os.path.join(arguments.lib, name), os.path.join(home, "lib"))
    os.symlink(os.path.join(arguments.jdk, "lib", "server", "libjvm.so"), os.path.join(home, "lib", "server", "libjvm.so"))
    registry = os.path.join(root, "registry")
    os.makedirs(registry)
    with open(os.path.join(registry, "system.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n"
                "\"JavaHome\"=\"%s\"\n\"HideSystemTrayIcon\"=dword:00000000\n" % home)
    browser = os.path.join(root, "browser")
    with open(browser, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % os.path.join(root, "browser.log"))
    os.chmod(browser, 0o700)
    return home, registry, browser


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--jdk", required=True)
    parser.add_argument("--screenshot")
    arguments = parser.parse_args()
    root = tempfile.mkdtemp(prefix="lmx-panel-")
    session = Session(root)
    try:
        session.up()
        if not check(wait_for(lambda: session.watcher("IsStatusNotifierHostRegistered")),
                     "the panel's Status Tray is the watcher, with a host"):
            return 1  # nothing after this can be seen; the logs follow
        home, registry, browser = plugin_home(root, arguments)
        session.env.update({"LMX_REGISTRY_DIR": registry, "BROWSER": browser, "LC_ALL": "C.UTF-8",
                            "ASAN_OPTIONS": "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"})
        host = session.start([os.path.join(home, "bin", "lmxhost"), "--library",
                              os.path.join(home, "bin", "liblmxcore.so"), "--desktop"], stdin=subprocess.PIPE)
        host_log = os.path.join(root, "lmxhost.log")
        browser_log = os.path.join(root, "browser.log")

        items = wait_for(lambda: [i for i in session.items() if "org.kde.StatusNotifierItem-" in i])
        check(len(items) == 1, "the panel lists the library's item: %s" % items)
        service = items[0].split("/")[0] if items else ""
        item = session.bus.get_object(service, "/StatusNotifierItem", introspect=False) if service else None
        if item is not None:
            tooltip = item.Get("org.kde.StatusNotifierItem", "ToolTip", dbus_interface=dbus.PROPERTIES_IFACE)
            check(str(tooltip[2]) == "Quorvane", "the item's tooltip is the tip text")
        check(wait_for(lambda: session.displayed() == 1), "dunst shows the balloon")

        # The icon sits in the panel's first plugin: the middle of its first square.
        panel = [w for w in session.windows("--class", "xfce4-panel") if session.geometry(w)["WIDTH"] > 100]
        geometry = session.geometry(panel[0]) if panel else {"X": 0, "Y": 0}
        icon_x, icon_y = geometry["X"] + PANEL_SIZE // 2, geometry["Y"] + PANEL_SIZE // 2

        # The balloon's click opens the web site.
        balloons = session.windows("--class", "Dunst")
        if check(len(balloons) == 1, "dunst's notification is a window"):
            box = session.geometry(balloons.pop())
            session.click(box["X"] + box["WIDTH"] // 2, box["Y"] + box["HEIGHT"] // 2)
        check(wait_for(lambda: read(browser_log) == WEB_SITE + "\n"), "a click on the balloon opened the web site")
        check(wait_for(lambda: session.displayed() == 0), "the balloon is gone after its click")

        # A left click is Activate: the About dialog.
        session.click(icon_x, icon_y)
        check(wait_for(lambda: session.windows("--name", "^About Java$")), "Activate showed the About dialog")
        # Put away, so that the menu's About must show it again.
        for window in session.windows("--name", "^About Java$"):
            session.run(["/usr/bin/xdotool", "windowunmap", "--sync", window])

        def choose(position, screenshot=None):
            """Opens the icon's menu and chooses its item at that position (separators not counted)."""
            before = session.windows("--class", ".")
            session.click(icon_x, icon_y, 3)
            opened = wait_for(lambda: session.windows("--class", ".") - before)
            if not check(bool(opened), "a right click opened the panel's menu"):
                return
            time.sleep(0.5)  # the menu draws itself once mapped
            if screenshot:
                menu = session.geometry(sorted(opened)[0])
                width = max(menu["X"] + menu["WIDTH"], 300) + 10
                height = menu["Y"] + menu["HEIGHT"] + 10
                session.run(["/usr/bin/import", "-window", "root", "-crop", "%dx%d+0+0" % (width, height),
                             "+repage", screenshot])
            session.keys(*(["Down"] * position + ["Return"]))

        choose(2, arguments.screenshot)
        check(wait_for(lambda: read(browser_log).count(WEB_SITE) == 2), "Go to Quorvane opened the web site")
        choose(4)
        consoles = wait_for(lambda: session.windows("--name", "^Java Console$"))
        check(bool(consoles), "Open Console showed the Java console")
        # Without a window manager nothing keeps it off the panel: it is moved aside.
        for window in consoles:
            session.run(["/usr/bin/xdotool", "windowmove", "--sync", window, "200", "150"])
        choose(4)
        check(wait_for(lambda: not session.windows("--name", "^Java Console$")), "Hide Console hid it again")
        choose(1)
        check(wait_for(lambda: session.windows("--name", "^About Java$")),
              "About Java Technology showed the About dialog")
        choose(3)
        check(wait_for(lambda: "shell: started " in read(host_log) and "/lmxpanel" in read(host_log)),
              "Open Control Panel started lmxpanel")
        choose(5)
        check(wait_for(lambda: not [i for i in session.items() if "org.kde.StatusNotifierItem-" in i]),
              "Hide Icon took the item off the panel")
        check("\"HideSystemTrayIcon\"=dword:00000001" in read(os.path.join(registry, "system.reg")),
              "Hide Icon stored its setting")

        host.stdin.write(b"\n")
        host.stdin.close()
        check(host.wait(timeout=WAIT) == 0, "lmxhost stopped the VM and ended")
    finally:
        session.down()
        if failures:
            for name in ("lmxhost.log", "xfce4-panel.log", "dunst.log", "xfconfd.log", "dbus-daemon.log"):
                sys.stderr.write("--- %s\n%s" % (name, read(os.path.join(root, name))))
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# Looks for a running application on the accessibility bus by name (a part of it: GTK names the
# application after its id) and prints, as one JSON line, the accessible objects of the roles asked
# for: role and name of each, in tree order. The page of a web view lives in the web process, which
# serves its own accessible tree on the bus; with a GTK older than 4.14 nothing links it into the
# window's tree, so the trees of the application's child processes are read too, straight through
# the AT-SPI D-Bus interfaces. Waits (up to the timeout) until every wanted name has been seen.
# Usage: atspi-find.py APP_NAME TIMEOUT_S ROLE[,ROLE] NAME...   ("*" as the roles: every role)
import json
import sys
import time

import pyatspi
from gi.repository import Atspi, Gio, GLib

MAX_NODES = 20000


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name and name.lower() in app.name.lower():
            return app
    return None


def collect_window(app, roles):
    found = []
    pending = [app]
    while pending and len(found) < MAX_NODES:
        node = pending.pop()
        try:
            role = node.getRoleName()
            if role in roles or '*' in roles:
                found.append({'role': role, 'name': node.name or ''})
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # an object that went away while it was read
            continue
        pending.extend(child for child in reversed(children) if child is not None)
    return found


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                              GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, 5000, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], flags, None, None)


def call(bus, name, path, interface, method, args, reply_type):
    reply = bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                          Gio.DBusCallFlags.NONE, 3000, None)
    return reply.unpack()[0]


def parent_of(pid):
    with open(f'/proc/{pid}/stat') as stat:
        return int(stat.read().rsplit(')', 1)[1].split()[1])


def descends_from(pid, ancestor):
    for _ in range(6):
        if pid == ancestor:
            return True
        if pid <= 1:
            return False
        try:
            pid = parent_of(pid)
        except OSError:
            return False
    return False


def collect_children_processes(bus, app_pid, roles):
    found = []
    names = call(bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames', None, '(as)')
    for name in names:
        if not name.startswith(':'):
            continue
        try:
            pid = call(bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                       'GetConnectionUnixProcessID', GLib.Variant('(s)', (name,)), '(u)')
        except GLib.Error:
            continue
        if pid == app_pid or not descends_from(pid, app_pid):
            continue
        # The web process serves its objects under paths of its own and builds them as they are asked
        # for: its root is found by introspection, the rest by asking each object for its children.
        roots = []
        pending = ['/']
        while pending and not roots:
            path = pending.pop()
            try:
                xml = call(bus, name, path, 'org.freedesktop.DBus.Introspectable', 'Introspect', None, '(s)')
                node = Gio.DBusNodeInfo.new_for_xml(xml)
            except GLib.Error:
                continue
            if any(interface.name == 'org.a11y.atspi.Accessible' for interface in node.interfaces):
                roots.append(path)
            base = path.rstrip('/')
            pending.extend(f'{base}/{child.path}' for child in reversed(node.nodes))
        seen = set()
        while roots and len(seen) < MAX_NODES:
            path = roots.pop()
            if path in seen:
                continue
            seen.add(path)
            try:
                # The role's number, named as libatspi names it (the web process leaves GetRoleName empty).
                role = Atspi.role_get_name(Atspi.Role(call(bus, name, path, 'org.a11y.atspi.Accessible', 'GetRole', None, '(u)')))
                label = call(bus, name, path, 'org.freedesktop.DBus.Properties', 'Get',
                             GLib.Variant('(ss)', ('org.a11y.atspi.Accessible', 'Name')), '(v)')
                children = call(bus, name, path, 'org.a11y.atspi.Accessible', 'GetChildren', None, '(a(so))')
            except GLib.Error:
                continue
            if role in roles or '*' in roles:
                found.append({'role': role, 'name': label or ''})
            roots.extend(child_path for child_name, child_path in reversed(children) if child_name == name)
    return found


def main():
    app_name, timeout, roles = sys.argv[1], float(sys.argv[2]), set(sys.argv[3].split(','))
    wanted = set(sys.argv[4:])
    deadline = time.monotonic() + timeout
    bus = a11y_bus()
    apps = []
    while True:
        app = find_app(app_name)
        found = []
        if app is not None:
            found = collect_window(app, roles) + collect_children_processes(bus, app.get_process_id(), roles)
        if app is not None and wanted <= {entry['name'] for entry in found}:
            break
        if time.monotonic() > deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            apps = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]
            break
        time.sleep(0.2)
    print(json.dumps({'app': app is not None, 'found': found, 'apps': apps}))


main()

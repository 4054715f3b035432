#!/usr/bin/env python3
"""Counts the D-Bus method calls that a command sends on the session bus.

    count_calls.py [--json] [--exclude NAME]... -- COMMAND [ARGS...]

A monitor is attached to the bus (DBUS_SESSION_BUS_ADDRESS) and has taken its
first message before the command starts, so that nothing the command sends is
missed. Counted: the method calls from every connection other than those of
the bus names given with --exclude (the provider's, whose own calls to the bus
are not the command's), leaving out each connection's Hello, AddMatch and
RemoveMatch, which are the bus's housekeeping and not a question to anyone.
Prints one line per call, "interface.member path", then the total; --json
prints {"total": N, "calls": [...], "status": S} instead. The exit status is
the command's.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HOUSEKEEPING = {"Hello", "AddMatch", "RemoveMatch"}
CALL = re.compile(r"^method call time=\S+ sender=(\S+) -> destination=(\S+) serial=\d+ "
                  r"path=([^;]*); interface=([^;]*); member=(\S+)")


def owner(name):
    """The unique bus name that owns `name`, or None."""
    reply = subprocess.run(
        ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:" + name],
        capture_output=True, text=True, check=False)
    return reply.stdout.strip() if reply.returncode == 0 else None


def count(command, excluded_names, stdout=None, stderr=None):
    """Runs `command` with the monitor attached: (its status, its calls as
    (interface.member, path) in the order sent)."""
    excluded = {o for o in (owner(n) for n in excluded_names) if o}
    with tempfile.TemporaryFile("w+") as log:
        monitor = subprocess.Popen(["dbus-monitor", "--session", "--monitor"], stdout=log,
                                   stderr=subprocess.DEVNULL)
        try:
            # The monitor's first message (its own NameAcquired) shows it is
            # attached.
            deadline = time.monotonic() + 10
            while os.fstat(log.fileno()).st_size == 0:
                if time.monotonic() > deadline or monitor.poll() is not None:
                    raise SystemExit("count_calls: dbus-monitor did not start")
                time.sleep(0.01)
            status = subprocess.run(command, stdout=stdout, stderr=stderr, check=False).returncode
            # The command's last messages reach the monitor after it ended:
            # a marker call sent after them shows they are in.
            marker = "count-calls-end-%d" % os.getpid()
            subprocess.run(["dbus-send", "--session", "--dest=org.freedesktop.DBus",
                            "/" + marker.replace("-", "_"), "org.freedesktop.DBus.Peer.Ping"],
                           capture_output=True, check=False)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                log.seek(0)
                if marker.replace("-", "_") in log.read():
                    break
                time.sleep(0.01)
        finally:
            monitor.terminate()
            monitor.wait()
        log.seek(0)
        lines = log.read().splitlines()
    calls = []
    for line in lines:
        m = CALL.match(line)
        if not m:
            continue
        sender, _, path, interface, member = m.groups()
        if sender in excluded or member in HOUSEKEEPING:
            continue
        if path.startswith("/count_calls_end"):
            continue
        calls.append((interface + "." + member, path))
    return status, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    status, calls = count(command, args.exclude, stdout=subprocess.DEVNULL)
    if args.json:
        print(json.dumps({"total": len(calls), "calls": calls, "status": status}))
    else:
        for call, path in calls:
            print(call, path)
        print(len(calls), "calls")
    return status


if __name__ == "__main__":
    sys.exit(main())

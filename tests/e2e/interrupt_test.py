#!/usr/bin/python3
"""A replacement that is interrupted loses nothing. `set -y` over an
existing credential, in a private GNOME Keyring (tests/keyring/with-keyring,
which the test starts itself), whose removal of the old item answers slowly:
the provider is stopped when the program sends the removal (the
slow_removal shim, loaded with LD_PRELOAD, picks that moment). Then the
program gets SIGINT (Ctrl+C), SIGTERM (as from a closed terminal or a
shutdown) or SIGKILL, the provider goes on, and the service must still give
the old password or the new one.

  interrupt_test.py --exe build/linux/quorvel --shim build/linux/tests/slow_removal.so

The last line is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
WITH_KEYRING = HERE.parent / "keyring" / "with-keyring"


class Failed(Exception):
    pass


def quorvel(exe: str, *args: str) -> tuple[int, str, str]:
    proc = subprocess.run([exe, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def interrupted(exe: str, shim: str, sig: signal.Signals) -> None:
    """One replacement, stopped by `sig` while the provider holds its removal."""
    quorvel(exe, "delete", "svc")
    if (got := quorvel(exe, "set", "svc", "alice", "old"))[0] != 0:
        raise Failed(f"set svc alice old: {got!r}")
    keyring = os.environ["QUORVEL_TEST_KEYRING_PID"]
    new = f"new-{sig.name}"
    with tempfile.TemporaryDirectory() as tmp:
        marker = pathlib.Path(tmp) / "removal-sent"
        env = dict(os.environ, LD_PRELOAD=shim, QUORVEL_TEST_STOP_PID=keyring,
                   QUORVEL_TEST_MARKER=str(marker))
        with open(pathlib.Path(tmp) / "err", "w+b") as err:
            proc = subprocess.Popen([exe, "set", "-y", "svc", "bob", new], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err)
            try:
                deadline = time.monotonic() + 30
                while not marker.exists():
                    if proc.poll() is not None or time.monotonic() > deadline:
                        err.seek(0)
                        raise Failed(f"set never sent a removal: status {proc.poll()}, "
                                     f"{err.read().decode(errors='replace')!r}")
                    time.sleep(0.02)
                time.sleep(0.5)  # the removal is on its way; no answer comes
                if proc.poll() is not None:
                    raise Failed(f"set ended while the provider was stopped: {proc.returncode}")
                proc.send_signal(sig)
                status = proc.wait(timeout=30)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                os.kill(int(keyring), signal.SIGCONT)
    if status != -sig:
        raise Failed(f"set ended with status {status}, not by {sig.name}")
    got = quorvel(exe, "password", "svc")
    if got[0] != 0 or got[1] not in ("old", new):
        raise Failed(f"after {sig.name}: password svc gave {got!r}")
    account = quorvel(exe, "login", "svc")
    if account[1] != ("alice" if got[1] == "old" else "bob"):
        raise Failed(f"after {sig.name}: login svc gave {account!r} with password {got[1]!r}")
    # The next set leaves one item again.
    if (again := quorvel(exe, "set", "-y", "svc", "carol", "third"))[0] != 0:
        raise Failed(f"the next set: {again!r}")
    if (listed := quorvel(exe, "password", "svc"))[1] != "third":
        raise Failed(f"after the next set: {listed!r}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    exe = str(pathlib.Path(opts.exe).resolve())
    shim = str(pathlib.Path(opts.shim).resolve())
    if not opts.inside:
        run = subprocess.run([str(WITH_KEYRING), "--", sys.executable, __file__, "--exe", exe,
                              "--shim", shim, "--inside"], timeout=600)
        return run.returncode
    passed = failed = 0
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
        name = f"set -y interrupted by {sig.name} while the removal waits"
        try:
            interrupted(exe, shim, sig)
            passed += 1
            print(f"ok   {name}")
        except (Failed, subprocess.SubprocessError, OSError) as e:
            failed += 1
            print(f"FAIL {name}: {e}")
        sys.stdout.flush()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

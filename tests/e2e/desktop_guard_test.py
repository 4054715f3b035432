#!/usr/bin/env python3
"""quorvel.exe refuses a start from the desktop shell and runs normally otherwise.

Starts quorvel.exe under Wine through copies of a small launcher, so that its
parent process is named explorer.exe, launch.exe or Explorer.exe, and compares
exit status, standard output and standard error (captured in files).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

GUARD_TEXT = ("This is a command line tool.\n\n"
              "You need to open cmd.exe and run it from there.\n").encode()
# The program waits 5 seconds; allow for clock granularity, never for less.
MIN_GUARD_SECONDS = 4.5


def windows_path(path):
    """The path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(wine, program, args):
    """Runs a Windows program; gives (status, stdout bytes, stderr bytes, seconds)."""
    with tempfile.TemporaryDirectory() as tmp:
        out_path, err_path = os.path.join(tmp, "out"), os.path.join(tmp, "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            start = time.monotonic()
            status = subprocess.run([wine, program, *args], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, timeout=120).returncode
            seconds = time.monotonic() - start
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            return status, out.read(), without_retry_notes(err.read()), seconds


def without_retry_notes(err):
    """Standard error less the lines with which tests/wine/run says that it ran
    a program again after Wine failed to start it; those are shown here."""
    lines = err.splitlines(keepends=True)
    for line in lines:
        if line.startswith(b"wine-start-retry:"):
            print(line.decode(errors="replace").rstrip())
    return b"".join(line for line in lines if not line.startswith(b"wine-start-retry:"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--launchers", required=True)
    parser.add_argument("--wine", required=True)
    opts = parser.parse_args()
    exe = windows_path(opts.exe)
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")

    # Whatever the arguments, the desktop shell as parent means refusal.
    for args in (["password", "example-service"], []):
        status, out, err, seconds = run(opts.wine, os.path.join(opts.launchers, "explorer.exe"),
                                        [exe, *args])
        label = f"via explorer.exe {args}"
        print(f"{label}: status {status}, {seconds:.2f} s")
        check(f"{label}: status", status, 1)
        check(f"{label}: stdout", out, b"")
        check(f"{label}: stderr", err, GUARD_TEXT)
        if seconds < MIN_GUARD_SECONDS:
            failures.append(f"{label}: returned after {seconds:.2f} s, before the pause ended")

    # Any other parent, including the shell's name in other letter case,
    # changes nothing: the result is that of a direct start.
    others = [os.path.join(opts.launchers, "launch.exe"),
              os.path.join(opts.launchers, "case", "Explorer.exe")]
    for args in ([], ["Ünïcødé word", 'q"uote\\', "", "-"]):
        direct = run(opts.wine, opts.exe, args)[:3]
        for launcher in others:
            label = f"via {os.path.basename(launcher)} {args}"
            check(label, run(opts.wine, launcher, [exe, *args])[:3], direct)

    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

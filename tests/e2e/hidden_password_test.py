#!/usr/bin/env python3
"""set's password is not in the command line that other processes see.

While `quorvel set svc acct PASSWORD` waits at its question (the credential
exists already, and standard input stays open), the test reads the waiting
process's command line from outside, as a process list does, and looks for
the password; then it answers yes and checks that the real password, not the
characters that cover it, was stored.

  hidden_password_test.py --exe quorvel.exe --probe cmdline_probe.exe --wine tests/wine/run
      quorvel.exe under Wine: cmdline_probe reads the line from the process
      environment block (NtQueryInformationProcess, ReadProcessMemory)
  hidden_password_test.py --native build/linux/quorvel
      the Linux program, in a private keyring (tests/keyring/with-keyring,
      which it starts itself): /proc/PID/cmdline, which ps reads

Exit status 0 when every check holds, 1 when one fails, 2 when the test
itself could not run.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402
import native  # noqa: E402

WAIT_SECONDS = 60
PROMPT = b"credential for 'svc' already exists. Overwrite? [y/N] "
# Passwords with nothing in common with the rest of the line: no ASCII at
# all, so that no byte or unit of them may be left anywhere; one needs quotes
# and a backslash on a Windows command line, one has a character beyond the BMP.
PASSWORDS = ["ÄÖ Ü\"✓€\\", "§¶ñ😀"]


class Failure(Exception):
    pass


def wait_for(path: pathlib.Path, text: bytes, proc: subprocess.Popen) -> None:
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if path.exists() and path.read_bytes().startswith(text):
            return
        if proc.poll() is not None:
            raise Failure(f"set ended with status {proc.returncode} before its question: "
                          f"{path.read_bytes()!r}")
        time.sleep(0.1)
    raise Failure(f"no question within {WAIT_SECONDS} s: {path.read_bytes()!r}")


class Windows:
    """quorvel.exe in the tests' Wine prefix."""

    def __init__(self, opts):
        prefix = pathlib.Path(os.environ.get("QUORVEL_TEST_WINEPREFIX")
                              or opts.exe.resolve().parent / "wineprefix")
        self.wine = harness.Wine(prefix, opts.wine)
        self.exe, self.probe = opts.exe.resolve(), opts.probe.resolve()

    def __enter__(self):
        self.wine.start()
        return self

    def __exit__(self, *exc):
        self.wine.stop()

    def run(self, args: list[str]) -> harness.Run:
        return self.wine.run(self.exe, args)

    def start(self, args: list[str], stdin, stderr) -> subprocess.Popen:
        env = {k.encode(): harness._bytes(v) for k, v in self.wine.env({}).items()}
        return subprocess.Popen([self.wine.wine, str(self.exe)] + [harness._bytes(a) for a in args],
                                stdin=stdin, stdout=subprocess.DEVNULL, stderr=stderr, env=env,
                                cwd=self.wine.tmp)

    def check_line(self, proc: subprocess.Popen, password: str) -> None:
        run = self.wine.run(self.probe, ["quorvel.exe"])
        if run.status != 0:
            raise Failure(f"cmdline_probe: status {run.status}: {run.stderr!r}")
        lines = run.stdout.decode().splitlines()
        if len(lines) != 1:
            raise Failure(f"cmdline_probe found {len(lines)} quorvel.exe: {lines!r}")
        # Every unit outside printable ASCII is escaped: the password's are
        # all such units, so none may be left.
        if "\\u" in lines[0] or not re.fullmatch(r".*quorvel\.exe\"? set svc acct \*+", lines[0]):
            raise Failure(f"the command line others see is {lines[0]!r}")
        units = len(password.encode("utf-16-le")) // 2
        if len(lines[0].rsplit(" ", 1)[1]) < units:
            raise Failure(f"the covered password is shorter than the password: {lines[0]!r}")


class Linux:
    """The native program in the private keyring this script runs in."""

    def __init__(self, opts):
        self.exe = opts.native.resolve()
        self.session = native.NativeSession(self.exe, self.exe)  # no keyringtool needed

    def __enter__(self):
        self.session.tmp = pathlib.Path(tempfile.mkdtemp(prefix="quorvel-e2e-"))
        return self

    def __exit__(self, *exc):
        self.session.__exit__()

    def run(self, args: list[str]) -> harness.Run:
        return self.session.run([self.exe] + args)

    def start(self, args: list[str], stdin, stderr) -> subprocess.Popen:
        env = {k.encode(): harness._bytes(v) for k, v in self.session.base_env().items()}
        return subprocess.Popen([str(self.exe)] + [harness._bytes(a) for a in args], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=stderr, env=env)

    def check_line(self, proc: subprocess.Popen, password: str) -> None:
        seen = pathlib.Path(f"/proc/{proc.pid}/cmdline").read_bytes()
        secret = password.encode()
        want = b"\0".join([bytes(self.exe), b"set", b"svc", b"acct", b"*" * len(secret)]) + b"\0"
        if seen != want or set(seen) & set(secret):
            raise Failure(f"/proc/{proc.pid}/cmdline is {seen!r}, not {want!r}")
        ps = subprocess.run(["ps", "-o", "args=", "-p", str(proc.pid)], capture_output=True,
                            timeout=30)
        if secret in ps.stdout or any(b >= 0x80 for b in ps.stdout):
            raise Failure(f"ps shows {ps.stdout!r}")


def check(target, password: str) -> None:
    setup = target.run(["set", "-y", "svc", "old-account", "old-pw"])
    if setup.status != 0:
        raise Failure(f"storing the old credential failed: {setup.status} {setup.stderr!r}")
    with tempfile.TemporaryDirectory() as tmp:
        err_path = pathlib.Path(tmp) / "err"
        with open(err_path, "wb") as err:
            proc = target.start(["set", "svc", "acct", password], subprocess.PIPE, err)
        try:
            wait_for(err_path, PROMPT, proc)
            target.check_line(proc, password)
            proc.stdin.write(b"y\n")
            proc.stdin.close()
            status = proc.wait(timeout=WAIT_SECONDS)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        want = PROMPT + b"stored 'svc' (account: acct)\n"
        if status != 0 or err_path.read_bytes() != want:
            raise Failure(f"set ended with {status}: {err_path.read_bytes()!r}")
    stored = target.run(["password", "svc"])
    if stored.status != 0 or stored.stdout != password.encode():
        raise Failure(f"the stored password is {stored.stdout!r}, not {password!r}")
    target.run(["delete", "svc"])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", type=pathlib.Path, help="quorvel.exe, run under Wine")
    parser.add_argument("--probe", type=pathlib.Path, help="with --exe: cmdline_probe.exe")
    parser.add_argument("--wine", type=pathlib.Path, default=harness.REPO / "tests/wine/run",
                        help="with --exe: the Wine runner, which sets a prefix up")
    parser.add_argument("--native", type=pathlib.Path, metavar="QUORVEL",
                        help="the native Linux quorvel instead")
    opts = parser.parse_args()
    if bool(opts.exe) == bool(opts.native) or bool(opts.exe) != bool(opts.probe):
        parser.error("give --exe and --probe, or --native")
    if opts.native and not native.in_fixture():
        fixture = str(native.FIXTURE)
        os.execv(fixture, [fixture, "--", sys.executable, str(pathlib.Path(__file__).resolve()),
                           *sys.argv[1:]])

    failed = 0
    try:
        with (Linux(opts) if opts.native else Windows(opts)) as target:
            for password in PASSWORDS:
                try:
                    check(target, password)
                    print(f"ok   the password {password!r} is hidden while set waits")
                except Failure as e:
                    failed += 1
                    print(f"FAIL the password {password!r}: {e}")
    except (harness.HarnessError, OSError, subprocess.SubprocessError) as e:
        print(f"test error: {e}", file=sys.stderr)
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What set keeps out of sight while it waits at its question.

While `quorvel set svc acct PASSWORD` waits (the credential exists already,
and standard input stays open), the test looks at the waiting process from
outside:
- its command line, as a process list reads it: the password is covered;
- its memory, read as root through /proc/PID/mem: the password is in it once,
  in the word that set will store, and nowhere else, in UTF-8, in UTF-16 or
  (under Wine) in the ANSI code page, not even in part, as a short string
  that was moved or a freed buffer leaves it. Under Wine the memory of Wine's
  Unix side ([heap] and [stack]: the host's command line and Wine's
  conversions of it, which a Windows program cannot reach) is left out.
Then it answers yes and checks that the real password, not the characters
that cover it, was stored.

It also checks that an answer of any length is read in the memory of a short
one (set answered by many MiB of blanks around "y": the peak memory of the
process, as the system counts it, is printed), and:
- under Wine, in a terminal (tmux): the console title, which cmd.exe sets to
  the command it runs and which tmux shows as the pane's title, covers the
  password while set waits (cmd's `title` puts the command there, as Windows'
  cmd.exe does); skipped without tmux;
- on Linux: a crash while set waits writes no core dump (skipped where the
  system writes none for any program).

  hidden_password_test.py --exe quorvel.exe --probe cmdline_probe.exe --wine tests/wine/run
      quorvel.exe under Wine: cmdline_probe reads the line from the process
      environment block (NtQueryInformationProcess, ReadProcessMemory)
  hidden_password_test.py --native build/linux/quorvel
      the Linux program, in a private keyring (tests/keyring/with-keyring,
      which it starts itself): /proc/PID/cmdline, which ps reads

Runs as root (the memory of a process that is not dumpable is root's alone to
read). Exit status 0 when every check holds, 1 when one fails, 2 when the test
itself could not run.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import Callable

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import console_test  # noqa: E402
import harness  # noqa: E402
import native  # noqa: E402

WAIT_SECONDS = 60
PROMPT = b"credential for 'svc' already exists. Overwrite? [y/N] "
STORED = b"stored 'svc' (account: acct)\n"
# Passwords with little in common with the rest of the line: one needs quotes
# and a backslash on a Windows command line, one has a character beyond the
# BMP, and one a fullwidth quote, which the best fit of the ANSI code page
# turns into '"' (so that the ANSI copy of the line splits otherwise); it is
# also long enough for its text to be kept outside the string object.
PASSWORDS = ["ÄÖ Ü\"✓€\\", "§¶ñ😀", "ÄÖ＂Ü ñ§¶Æ"]
# The ANSI code page that Wine gives the tests' locale (C.UTF-8), and the best
# fit that the system's conversion makes.
ANSI_CODE_PAGE = "cp1252"
BEST_FIT = {"\uff02": '"'}
# A long answer: "y" between this many MiB of blanks on each side. It may add
# no more than LONG_ANSWER_SLACK_MIB to the peak memory of a short one.
LONG_ANSWER_MIB = 64
LONG_ANSWER_SLACK_MIB = 32


class Failure(Exception):
    pass


class Skipped(Exception):
    """A check that this system cannot make; the text says why."""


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


def setup_old(target) -> None:
    """svc holds a credential, so that set asks before it replaces it."""
    setup = target.run(["set", "-y", "svc", "old-account", "old-pw"])
    if setup.status != 0:
        raise Failure(f"storing the old credential failed: {setup.status} {setup.stderr!r}")


def encodings(password: str, ansi: bool) -> dict[str, bytes]:
    """The password as a program may hold it: UTF-8, UTF-16 and, with `ansi`,
    the ANSI code page, where that spells it and differs from UTF-8."""
    out = {"UTF-8": password.encode(), "UTF-16": password.encode("utf-16-le", "surrogatepass")}
    if ansi:
        try:
            spelled = "".join(BEST_FIT.get(c, c) for c in password).encode(ANSI_CODE_PAGE)
            if spelled != out["UTF-8"]:
                out["ANSI"] = spelled
        except UnicodeEncodeError:
            pass
    return out


def places(pid: int, needle: bytes, left_out: tuple[str, ...]) -> list[str]:
    """Where `needle` stands in the memory of process `pid`: in every mapping
    that can be read and is either writable or no file's, less those named in
    `left_out`. One "address mapping" text per place."""
    found = []
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            perms, inode = fields[1], fields[4]
            name = fields[5] if len(fields) > 5 else ""
            if "r" not in perms or ("w" not in perms and inode != "0") or name in left_out:
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:  # a mapping that the kernel does not hand out ([vvar])
                continue
            found += [f"{start + m.start():#x} {name or perms}"
                      for m in re.finditer(re.escape(needle), data)]
    return found


def check_memory(pid: int, password: str, ansi: bool, left_out: tuple[str, ...]) -> None:
    """The password is in the memory of the waiting process once, in UTF-8:
    the word that set will store. Each encoding is looked for by its second
    half, which a moved short string or a freed buffer still holds when the
    first bytes have been cleared or reused."""
    wrong = []
    for name, text in encodings(password, ansi).items():
        half = len(text) // 2
        if name == "UTF-16":
            half -= half % 2
        found = places(pid, text[half:], left_out)
        want = 1 if name == "UTF-8" else 0
        if len(found) != want:
            wrong.append(f"{name} {len(found)} times, not {want} ({', '.join(found)})")
    if wrong:
        raise Failure("the memory of the waiting set holds the password in " + "; ".join(wrong))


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

    def check_memory(self, proc: subprocess.Popen, password: str) -> None:
        # Wine runs the program in the process that `wine` started.
        check_memory(proc.pid, password, ansi=True, left_out=("[heap]", "[stack]"))

    def other_checks(self) -> list[tuple[str, Callable[[], str]]]:
        return [("the console title covers the password while set waits", self.check_titles)]

    # The title that cmd sets before it runs set, the password as set's
    # command spells it, and the title while set waits.
    TITLES = [
        ('Command Prompt - quorvel set svc acct "pass word"', '"pass word"',
         "Command Prompt - quorvel set svc acct ***********"),
        # The command, but the password spelled otherwise.
        ("Command Prompt - quorvel set svc acct pass word", '"pass word"',
         "Command Prompt - quorvel" + "*" * len(" set svc acct pass word")),
        ("Backup scripts", '"pass word"', "Backup scripts"),
    ]

    def check_titles(self) -> str:
        """Under Wine the console's title reaches the terminal, which tmux
        shows as the pane's title: cmd's `title` sets it, set runs over an
        existing credential, and the pane's title is read while set waits."""
        if shutil.which("tmux") is None:
            raise Skipped("tmux is not installed (scripts/deps installs it)")
        question = PROMPT.decode().rstrip()
        for title, typed, want in self.TITLES:
            setup_old(self)
            with tempfile.TemporaryDirectory() as tmp:
                batch = pathlib.Path(tmp) / "set.bat"
                batch.write_text("@echo off\r\n"
                                 f'cd /d "{harness.windows_path(self.exe.parent)}"\r\n'
                                 f"title {title}\r\n"
                                 f"{self.exe.stem} set svc acct {typed}\r\n"
                                 "echo END %ERRORLEVEL%\r\n", encoding="ascii")
                script = pathlib.Path(tmp) / "pane.sh"
                script.write_text(f"{shlex.quote(self.wine.wine)} cmd /c "
                                  f"{shlex.quote(harness.windows_path(batch))}\n"
                                  "exec sleep 600\n")
                pane = console_test.Pane(tmp, str(script), self.wine.env({}))
                try:
                    if pane.wait_for(question) is None:
                        raise Failure(f"no question in the terminal:\n{pane.text()}")
                    seen = pane.title()
                    pane.type("n")
                    if pane.wait_for("END 0") is None:
                        raise Failure(f"set did not end after the answer:\n{pane.text()}")
                finally:
                    pane.close()
            if seen != want:
                raise Failure(f"under the title {title!r}, set waits under {seen!r}, not {want!r}")
        return ""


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

    def start(self, args: list[str], stdin, stderr, cwd=None,
              preexec_fn=None) -> subprocess.Popen:
        env = {k.encode(): harness._bytes(v) for k, v in self.session.base_env().items()}
        return subprocess.Popen([str(self.exe)] + [harness._bytes(a) for a in args], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=stderr, env=env, cwd=cwd,
                                preexec_fn=preexec_fn)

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

    def check_memory(self, proc: subprocess.Popen, password: str) -> None:
        check_memory(proc.pid, password, ansi=False, left_out=())

    def other_checks(self) -> list[tuple[str, Callable[[], str]]]:
        return [("a crash while set waits writes no core dump", self.check_no_core)]

    def check_no_core(self) -> str:
        """The waiting set is ended by SIGSEGV with core dumps allowed; a
        program that may dump (sleep) shows first that this system writes them."""
        def crash(start, question: bool) -> bool:
            with tempfile.TemporaryDirectory() as tmp:
                err_path = pathlib.Path(tmp) / "err"
                with open(err_path, "wb") as err:
                    proc = start(err, tmp)
                try:
                    if question:
                        wait_for(err_path, PROMPT, proc)
                    os.kill(proc.pid, signal.SIGSEGV)
                    _, status = os.waitpid(proc.pid, 0)
                    proc.returncode = os.waitstatus_to_exitcode(status)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                return os.WCOREDUMP(status)

        def allow_core() -> None:
            hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
            resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))

        def sleep(err, cwd) -> subprocess.Popen:
            return subprocess.Popen(["sleep", str(WAIT_SECONDS)], stdout=subprocess.DEVNULL,
                                    stderr=err, cwd=cwd, preexec_fn=allow_core)

        if not crash(sleep, question=False):
            raise Skipped("this system writes no core dump for any program")
        setup_old(self)
        if crash(lambda err, cwd: self.start(["set", "svc", "acct", "new-pw"], subprocess.PIPE,
                                             err, cwd, allow_core), question=True):
            raise Failure("a crash while set waits wrote a core dump")
        return ""


def check(target, password: str) -> None:
    setup_old(target)
    with tempfile.TemporaryDirectory() as tmp:
        err_path = pathlib.Path(tmp) / "err"
        with open(err_path, "wb") as err:
            proc = target.start(["set", "svc", "acct", password], subprocess.PIPE, err)
        try:
            wait_for(err_path, PROMPT, proc)
            target.check_line(proc, password)
            target.check_memory(proc, password)
            proc.stdin.write(b"y\n")
            proc.stdin.close()
            status = proc.wait(timeout=WAIT_SECONDS)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if status != 0 or err_path.read_bytes() != PROMPT + STORED:
            raise Failure(f"set ended with {status}: {err_path.read_bytes()!r}")
    stored = target.run(["password", "svc"])
    if stored.status != 0 or stored.stdout != password.encode():
        raise Failure(f"the stored password is {stored.stdout!r}, not {password!r}")
    target.run(["delete", "svc"])


def check_long_answer(target) -> str:
    """set over an existing credential, answered "y" and then "y" between
    LONG_ANSWER_MIB of blanks on each side: both are yes, and the long answer
    adds little to the process's peak memory (as the system counts it)."""
    blanks = b" " * (1 << 20)
    peaks = []
    for mib in (0, LONG_ANSWER_MIB):
        setup_old(target)
        with tempfile.TemporaryDirectory() as tmp:
            err_path = pathlib.Path(tmp) / "err"
            with open(err_path, "wb") as err:
                proc = target.start(["set", "svc", "acct", "new-pw"], subprocess.PIPE, err)
            # Whatever happens to the answer, the run ends.
            timer = threading.Timer(10 * WAIT_SECONDS, proc.kill)
            timer.start()
            try:
                for part in [blanks] * mib + [b"y"] + [blanks] * mib + [b"\n"]:
                    proc.stdin.write(part)
                proc.stdin.close()
            except BrokenPipeError:
                pass  # set ended early: what it wrote says why
            finally:
                _, status, usage = os.wait4(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(status)
                timer.cancel()
            if proc.returncode != 0 or err_path.read_bytes() != PROMPT + STORED:
                raise Failure(f"set answered by {2 * mib} MiB ended with {proc.returncode}: "
                              f"{err_path.read_bytes()[-200:]!r}")
        peaks.append(usage.ru_maxrss // 1024)  # KiB on Linux
    short, long = peaks
    figures = (f"peak memory {short} MiB for \"y\", {long} MiB for \"y\" between "
               f"2 x {LONG_ANSWER_MIB} MiB of blanks")
    if long > short + LONG_ANSWER_SLACK_MIB:
        raise Failure(figures)
    return figures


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
    if os.geteuid() != 0:
        print("test error: the memory of the waiting set is read as root", file=sys.stderr)
        return 2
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
            others = [("an answer of any length is read in little memory",
                       lambda: check_long_answer(target))] + target.other_checks()
            for what, other in others:
                try:
                    note = other()
                    print(f"ok   {what}" + (f" ({note})" if note else ""))
                except Skipped as e:
                    print(f"skip {what}: {e}")
                except Failure as e:
                    failed += 1
                    print(f"FAIL {what}: {e}")
    except (harness.HarnessError, OSError, subprocess.SubprocessError) as e:
        print(f"test error: {e}", file=sys.stderr)
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""The native Linux quorvel under test: runs the case rows that run on Linux
(harness.runs_on) against a real Secret Service, the private GNOME Keyring of
tests/keyring/with-keyring, the private KeePassXC of
tests/keyring/with-keepassxc or the private KWallet of tests/keyring/with-kwallet,
which the whole run must be inside.

Before each case the keyring holds exactly the row's `keyring` items and the
counterparts of its `store` entries (harness.keyring_item), put there by
keyringtool, which also shows the keyring afterwards. A row with another
`keyring_mode` runs its program inside a fresh with-keyring of that mode
instead. Every program run, the tools' included, is stopped when its time
limit runs out, so that nothing that waits for an answer can hang the suite.
"""

from __future__ import annotations

import os
import pathlib
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
from typing import Any

import harness
from harness import Case, HarnessError, Run, Streams, _bytes, utf16le

FIXTURE = harness.REPO / "tests" / "keyring" / "with-keyring"
# The fixture of each provider, and the word its throwaway directories carry.
FIXTURES = {harness.GNOME_KEYRING: (FIXTURE, "unlocked", "/quorvel-keyring."),
            harness.KEEPASSXC: (harness.REPO / "tests" / "keyring" / "with-keepassxc",
                                "keepassxc", "/quorvel-keepassxc."),
            harness.KWALLET: (harness.REPO / "tests" / "keyring" / "with-kwallet",
                              "kwallet", "/quorvel-kwallet.")}

# The fixture's options for a whole run of the rows: many changes in a row,
# which KeePassXC need not save (it was seen to crash when a change arrived
# while it saved the one before).
RUN_OPTIONS = {harness.GNOME_KEYRING: [], harness.KEEPASSXC: ["--no-autosave"],
               harness.KWALLET: []}

# Attributes KeePassXC gives every item, from the entry's own fields: not the
# item's as a client stored it.
KEEPASSXC_ATTRIBUTES = ("Notes", "Path", "Title", "URL", "UserName", "Uuid")

# Seconds a helper run (keyringtool, a `before` step) may take.
TOOL_TIMEOUT = 30.0

# The with-keyring option for each keyring mode but the session's own.
MODE_OPTIONS = {"locked": "--locked", "no-service": "--no-service", "no-bus": "--no-bus"}

# What the fixture passes on to the programs: where its bus and files are.
FIXTURE_VARIABLES = ("HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                     "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR")


def in_fixture(provider: str = harness.GNOME_KEYRING,
               env: dict[str, str] | os._Environ = os.environ) -> bool:
    """Whether this process runs inside the provider's private fixture,
    unlocked (and not, say, on a desktop whose keyring holds a user's
    secrets)."""
    _, mode, marker = FIXTURES[provider]
    runtime = env.get("XDG_RUNTIME_DIR", "")
    return (env.get("QUORVEL_TEST_KEYRING") == mode and marker in runtime
            and env.get("DBUS_SESSION_BUS_ADDRESS") == f"unix:path={runtime}/bus")


def _stop_group(proc: subprocess.Popen) -> None:
    """Ends the run's process group: politely first, so that a with-keyring in
    it stops the daemons it started, which live in sessions of their own."""
    for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, None)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            continue


class NativeSession:
    """The native program, the private keyring, and the keyring between cases."""

    def __init__(self, exe: pathlib.Path, keyringtool: pathlib.Path,
                 provider: str = harness.GNOME_KEYRING, fixture: pathlib.Path = FIXTURE):
        self.provider = provider
        secret_tool = shutil.which("secret-tool", path="/usr/bin:/bin") or "/usr/bin/secret-tool"
        self.programs = {"quorvel": exe.resolve(), "secret-tool": pathlib.Path(secret_tool)}
        self.keyringtool = keyringtool.resolve()
        self.fixture = fixture.resolve()
        self.tmp: pathlib.Path | None = None
        self.notes: list[str] = []
        self.last_tool_error = ""

    def __enter__(self) -> NativeSession:
        if not in_fixture(self.provider):
            where = FIXTURES[self.provider][0].relative_to(harness.REPO)
            raise HarnessError(f"not inside {where} (unlocked): the keyring would be a real one")
        for name, path in list(self.programs.items()) + [("keyringtool", self.keyringtool)]:
            if not path.is_file():
                raise HarnessError(f"no {name} at {path}: build it (or install it) first")
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="quorvel-e2e-"))
        return self

    def __exit__(self, *exc: Any) -> None:
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def base_env(self) -> dict[str, str]:
        """The whole environment of a run: the fixture's keyring, nothing else
        of the caller's."""
        user = pwd.getpwuid(os.getuid()).pw_name
        env = {"PATH": "/usr/bin:/bin", "USER": user, "LOGNAME": user, "LC_ALL": "C.UTF-8"}
        env.update({k: os.environ[k] for k in FIXTURE_VARIABLES if k in os.environ})
        return env

    def run(self, argv: list[str | pathlib.Path], env: dict[str, str | None] | None = None,
            stdin: bytes | str | None = None, timeout: float = harness.DEFAULT_TIMEOUT,
            pipes: bool = False, stdout_to: str | None = None) -> Run:
        """Runs argv, its standard streams files (standard output and error
        pipes instead, with `pipes`; standard output /dev/full or a pipe that
        nobody reads, with `stdout_to` "full" or "closed-pipe"), in a process
        group of its own."""
        full_env = self.base_env()
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        try:
            env_bytes = {_bytes(k): _bytes(v) for k, v in full_env.items()}
            args = [a if isinstance(a, pathlib.Path) else _bytes(a) for a in argv]
            with Streams(work, stdin, stdout_to) as streams:
                outs = (subprocess.PIPE, subprocess.PIPE) if pipes else (None, streams.stderr)
                proc = subprocess.Popen(args, stdin=streams.stdin, stdout=streams.stdout(outs[0]),
                                        stderr=outs[1], env=env_bytes, cwd=work,
                                        start_new_session=True)
                out = err = b""
                try:
                    if pipes:
                        out, err = proc.communicate(timeout=timeout)
                    else:
                        proc.wait(timeout=timeout)
                    status, error = proc.returncode, ""
                except subprocess.TimeoutExpired:
                    status, error = None, f"stopped after {timeout:g} s"
                finally:
                    # Also when the harness itself is interrupted: nothing outlives it.
                    if proc.poll() is None:
                        _stop_group(proc)
            if not pipes:
                out, err = streams.read()
            return Run(status, out, err, error=error)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    # ---- the keyring

    def tool(self, command: str, stdin: bytes = b"") -> bytes:
        env = {"QUORVEL_TEST_KEYRING": os.environ["QUORVEL_TEST_KEYRING"]}
        # keyringtool is a plain libsecret client, whose session KWallet
        # fails now and then: load and dump may simply run again.
        tries = 3 if self.provider == harness.KWALLET else 1
        for attempt in range(tries):
            run = self.run([self.keyringtool, command], env, stdin, TOOL_TIMEOUT)
            if run.status == 0 and not run.stderr and not run.error:
                if attempt:
                    self.notes.append(f"keyringtool {command} failed {attempt} time(s) first: "
                                      f"{self.last_tool_error}")
                return run.stdout
            self.last_tool_error = run.stderr.decode(errors="replace").strip()
        raise HarnessError(f"keyringtool {command}: status {run.status} {run.error}\n"
                           + run.stderr.decode(errors="replace"))

    def take_notes(self) -> list[str]:
        notes, self.notes = self.notes, []
        return notes

    def load_keyring(self, items: list[tuple[dict[str, str], bytes, str]]) -> None:
        """Empties the keyring, then stores exactly these items."""
        lines = []
        for attributes, secret, label in items:
            fields = [_bytes(label), secret]
            for name, value in attributes.items():
                fields += [_bytes(name), _bytes(value)]
            lines.append(" ".join("x" + f.hex() for f in fields) + "\n")
        self.tool("load", "".join(lines).encode())

    def dump_keyring(self) -> list[tuple[dict[str, str], bytes | None, str]]:
        """Every item: attributes, secret (None when locked), label."""
        items = []
        for line in self.tool("dump").decode().splitlines():
            state, label, secret, *rest = line.split(" ")
            values = [bytes.fromhex(f[1:]) for f in [label, *rest]]
            attributes = {values[i].decode("utf-8", "surrogateescape"):
                          values[i + 1].decode("utf-8", "surrogateescape")
                          for i in range(1, len(values), 2)}
            if self.provider == harness.KEEPASSXC:
                for name in KEEPASSXC_ATTRIBUTES:
                    attributes.pop(name, None)
            items.append((attributes, None if state == "locked" else bytes.fromhex(secret[1:]),
                          values[0].decode("utf-8", "surrogateescape")))
        return items

    # ---- cases

    def run_case(self, case: Case) -> list[str]:
        """Runs one case; returns what differed (nothing when it passed).
        On KWallet, a case that runs secret-tool, whose sessions KWallet fails
        now and then (as it does quorvel's, which tries a new one), runs
        once more when it failed."""
        problems = self._run_case(case)
        uses_secret_tool = case.program == "secret-tool" or any(
            step[0] == "secret-tool" for step in case.before)
        if problems and self.provider == harness.KWALLET and uses_secret_tool:
            self.notes.append("failed once with secret-tool on KWallet, ran again: "
                              + "; ".join(problems).replace("\n", " ")[:300])
            problems = self._run_case(case)
        return problems

    def _run_case(self, case: Case) -> list[str]:
        items = [harness.keyring_item(c) for c in case.store]
        items += [harness._item_fields(i) for i in case.keyring]
        try:
            self.load_keyring(items)
        except HarnessError as e:
            return [f"could not prepare the keyring: {e}"]
        for step in case.before:
            run = self.run([self.programs[step[0]], *step[1]], stdin=harness.step_input(step),
                           timeout=TOOL_TIMEOUT)
            if failed := harness.step_failure(step, run):
                return [failed]

        argv: list[str | pathlib.Path] = [self.programs[case.program], *case.args]
        if case.keyring_mode != "unlocked":
            # The row's environment is the program's: set inside the
            # fixture, which sets its own places first.
            changes: list[str | pathlib.Path] = []
            for key, value in case.env.items():
                changes += ["-u", key] if value is None else [f"{key}={value}"]
            argv = [self.fixture, MODE_OPTIONS[case.keyring_mode], "--", "/usr/bin/env",
                    *changes, *argv]
        started = time.monotonic()
        run = self.run(argv, case.env, case.stdin, case.timeout,
                       pipes=case.streams == "pipes", stdout_to=case.stdout_to)
        problems = [run.error] if run.error else []
        expected_stdout = _bytes(case.stdout)
        if case.stdout_from is not None:
            ref = self.run([self.programs[case.program], *case.stdout_from],
                           timeout=case.timeout)
            if ref.status != 0 or ref.stderr or ref.error:
                problems.append(f"the run for stdout_from {case.stdout_from} failed: "
                                f"status {ref.status} {ref.error} {ref.stderr!r}")
            expected_stdout = ref.stdout
        if case.keyring_mode != "unlocked" and run.status == 125:
            problems.append(f"the keyring ({case.keyring_mode}) could not be set up "
                            f"({time.monotonic() - started:.1f} s)")
        if run.status != case.status:
            problems.append(f"status: expected {case.status}, got {run.status}")
        for field, expected, actual in (("stdout", expected_stdout, run.stdout),
                                        ("stderr", _bytes(case.stderr), run.stderr)):
            if actual != expected:
                problems.append(harness.describe(field, expected, actual))
        if case.store_after is None and case.keyring_after is None:
            return problems
        try:
            after = self.dump_keyring()
        except HarnessError as e:
            return problems + [f"could not read the keyring afterwards: {e}"]
        if case.keyring_after is not None:
            actual_text = "".join(sorted(harness.keyring_line(*item) for item in after))
            if actual_text != case.keyring_after:
                problems.append(harness.describe("keyring_after", case.keyring_after,
                                                 actual_text))
        if case.store_after is not None:
            actual_dump = store_dump(after)
            if actual_dump != _bytes(case.store_after):
                problems.append(harness.describe("store_after", _bytes(case.store_after),
                                                 actual_dump))
        return problems


def store_dump(items: list[tuple[dict[str, str], bytes | None, str]]) -> bytes:
    """The keyring as `credtool dump` would show the credentials its items
    stand for (the reverse of keyring_item); an item that stands for none
    shows as such, so that it never matches."""
    lines = []
    for attributes, secret, label in items:
        service, user = attributes.get("service"), attributes.get("username")
        try:
            text = secret.decode("utf-8") if secret is not None else None
        except UnicodeError:
            text = None
        if service is None or text is None:
            line = "no credential: " + harness.keyring_line(attributes, secret, label)
        else:
            user = "(null)" if user is None else user
            line = f"{harness.GENERIC}\t{service}\t{user}\t{utf16le(text).hex()}\t" \
                   f"{harness.PERSIST_LOCAL_MACHINE}\n"
        lines.append(_bytes(line))
    return b"".join(sorted(lines))

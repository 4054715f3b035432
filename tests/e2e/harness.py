"""End-to-end harness: runs the real quorvel.exe under Wine, or the native Linux
quorvel in a private keyring (native.py), and checks what it does.

Cases are data. Every file cases/*.py exports a list CASES of dicts (rows) with
the fields of FIELDS below. Each case starts from a credential store that holds
exactly the row's `store`, runs one program with a clean environment, and
compares the exit status, standard output, standard error and, when asked, the
store afterwards, exactly, as bytes.

Everything runs in one throwaway Wine prefix with one persistent wineserver, so
that a program starts in tens of milliseconds. Output is captured through files
unless a row asks for pipes; those are read until the program exits, not until
their end: a Wine child can keep an inherited pipe open after it exits.
"""

from __future__ import annotations

import dataclasses
import difflib
import importlib.util
import os
import pathlib
import pwd
import secrets
import selectors
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
from typing import Any, Callable

REPO = pathlib.Path(__file__).resolve().parents[2]

# Credential types and persistence as the Windows credential functions number them.
GENERIC = 1
DOMAIN_PASSWORD = 2
PERSIST_LOCAL_MACHINE = 2

# Seconds one program run may take before it is killed and its case fails.
DEFAULT_TIMEOUT = 30.0

# Written into a prefix once it is completely set up (by tests/wine/run --setup).
PREFIX_READY = ".quorvel-test-prefix"

NoneType = type(None)

# Row fields: name -> (allowed types, default, meaning). A field left out takes
# its default. For status, stdout and stderr that is 0 and empty: an omitted
# expectation is still checked, it never means "anything goes".
FIELDS: dict[str, tuple[tuple[type, ...], Any, str]] = {
    "name": ((str,), None, "unique name of the case (required)"),
    "args": ((list,), [], "arguments after the program name, str (may be non-ASCII)"),
    "command_line": ((str, NoneType), None,
                     "instead of `args`: the whole command line the program gets from the system, "
                     "its name first, unchanged (str; lone surrogates allowed), given through "
                     "the launcher"),
    "env": ((dict,), {}, 'changes to the clean base: str sets, "" sets empty, None unsets'),
    "stdin": ((bytes, str, NoneType), None, "standard input; None: at its end at once"),
    "store": ((list,), [], "store before the run: (type, target, user, blob[, persist]) tuples"),
    "status": ((int,), 0, "expected exit status"),
    "stdout": ((bytes, str), b"", "expected standard output, exactly (str: UTF-8)"),
    "stderr": ((bytes, str), b"", "expected standard error, exactly (str: UTF-8)"),
    "store_after": ((bytes, str, NoneType), None, "expected `credtool dump` after; None: no check"),
    "stdout_from": ((list, NoneType), None,
                    "instead of `stdout`: expect what the program prints for these arguments in the "
                    "base environment with no input, run after the case (it must succeed with "
                    "nothing on stderr)"),
    "stdout_to": ((str, NoneType), None,
                  'standard output: None a file (checked), "full" /dev/full (every write fails), '
                  '"closed-pipe" a pipe whose reading end is closed; not checked'),
    "program": ((str,), "quorvel", '"quorvel", or a helper: "credtool", "secret-tool"'),
    "timeout": ((int, float), DEFAULT_TIMEOUT, "seconds before the run is killed and fails"),
    "streams": ((str,), "files", '"files", or "pipes": standard output and error are pipes'),
    # A row with `screen` is a console case: the program runs in a terminal
    # (tmux), so all three standard streams are a Windows console.
    "screen": ((str,), None, "expected terminal text (trailing blanks and empty lines dropped)"),
    "keys": ((list,), [], 'console: typed in order, str or (wait_for, str); "\\n" is Enter, '
                          '"\\x03" Ctrl+C'),
    # Where the row runs; see runs_on. The keyring fields exist on Linux only.
    "platforms": ((list, tuple), None, '"windows" and/or "linux"; None: see runs_on'),
    "before": ((list,), [], "run first, in order, in the base environment, each must exit 0: "
                            "(program, args[, stdin])"),
    "keyring": ((list,), [], "linux: keyring items before the run: (attributes, secret[, label])"),
    "keyring_after": ((str, NoneType), None,
                      "linux: expected keyring_lines() after; None: no check"),
    "keyring_mode": ((str,), "unlocked", "linux: the keyring the program sees, see KEYRING_MODES"),
    "wine_only": ((bool,), False, "windows: the expectation is Wine's own, which Windows does "
                                  "not share; the name ends with WINE_ONLY"),
    "providers": ((list, tuple), None, "linux: the Secret Service providers the row runs with, "
                                       "some of PROVIDERS; None: every one (a row with another "
                                       "keyring_mode: GNOME Keyring only)"),
}
CONSOLE_ONLY = {"keys"}
STDIO_ONLY = {"stdin", "stdout", "stderr", "streams", "stdout_from", "stdout_to"}
STREAMS = ("files", "pipes")
STDOUT_SINKS = ("full", "closed-pipe")
PROGRAMS = ("quorvel", "credtool", "secret-tool")

WINDOWS = "windows"  # quorvel.exe under Wine
LINUX = "linux"  # the native program, in the private keyring of tests/keyring/with-keyring
PLATFORMS = (WINDOWS, LINUX)
# What exists on one platform only. A row runs on the platforms it names in
# `platforms`; without that, on every platform that has all it uses: the fields
# below, `program` and the programs of `before`, and a `store` whose entries all
# have a keyring counterpart (keyring_item) also runs on Linux. Rows with
# `store_after` or `stdout_to` run on Windows unless they name Linux too (the
# keyring is then shown as `credtool dump` would show the credentials it stands
# for; the messages of failed writes are the system's own).
ONLY_ON = {
    "command_line": WINDOWS,
    "store_after": WINDOWS, "stdout_to": WINDOWS, "screen": WINDOWS, "keys": WINDOWS,
    "keyring": LINUX, "keyring_after": LINUX, "keyring_mode": LINUX, "providers": LINUX,
}
ALSO_ON_LINUX = {"store_after", "stdout_to"}
# The end of the name of a row that shows what Wine does where Windows does
# otherwise (its store, its runtime), so that nobody reads it as Windows'.
WINE_ONLY = " [Wine only]"
PROGRAM_ONLY_ON = {"credtool": WINDOWS, "secret-tool": LINUX}

# The keyring a Linux row's program sees: the session's own, unlocked one, or
# a fresh one of tests/keyring/with-keyring for this run alone: --locked
# (holding one item, service "locked-keyring-service"), --no-service (a bus
# without a Secret Service) or --no-bus. Only "unlocked" rows have `keyring`,
# `before` and the *_after checks.
KEYRING_MODES = ("unlocked", "locked", "no-service", "no-bus")
# The Secret Service providers that the Linux rows run against.
GNOME_KEYRING, KEEPASSXC, KWALLET = "gnome-keyring", "keepassxc", "kwallet"
PROVIDERS = (GNOME_KEYRING, KEEPASSXC, KWALLET)
LOCKED_SERVICE = "locked-keyring-service"
DEFAULT_LABEL = "test item"


def utf16le(text: str) -> bytes:
    """A password as the store keeps it: UTF-16LE units, no terminator."""
    return text.encode("utf-16-le", "surrogatepass")


def utf16_hex(text: str) -> str:
    """The launcher's spelling of a command line: four hex digits per UTF-16 unit."""
    units = text.encode("utf-16-be", "surrogatepass")
    return "".join(f"{units[i]:02x}{units[i + 1]:02x}" for i in range(0, len(units), 2))


def windows_path(path: pathlib.Path) -> str:
    """An absolute Unix path as Wine's Z: drive shows it."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def dump_lines(*creds: tuple) -> str:
    """The `credtool dump` text for these store entries (tuples as in `store`)."""
    lines = []
    for cred in creds:
        ctype, target, user, blob, persist = _cred_fields(cred)
        user = "(null)" if user is None else user
        lines.append(_bytes(f"{ctype}\t{target}\t{user}\t{blob.hex()}\t{persist}\n"))
    return b"".join(sorted(lines)).decode("utf-8", "surrogatepass")


def keyring_item(cred: tuple) -> tuple[dict[str, str], bytes, str] | None:
    """The keyring item that stands for a `store` entry on Linux: attributes
    service (the target) and username (the user, left out for None), the
    blob's text as UTF-8 and the target as label. None when there is none: a
    type other than GENERIC, other persistence, or no Unicode text."""
    ctype, target, user, blob, persist = _cred_fields(cred)
    if ctype != GENERIC or persist != PERSIST_LOCAL_MACHINE or len(blob) % 2:
        return None
    try:
        target.encode("utf-8")
        user is None or user.encode("utf-8")
        secret = blob.decode("utf-16-le").encode("utf-8")
    except UnicodeError:  # a lone surrogate
        return None
    attributes = {"service": target} if user is None else {"service": target, "username": user}
    return attributes, secret, target


def _item_fields(item: Any) -> tuple[dict[str, str], bytes, str]:
    if not isinstance(item, tuple) or len(item) not in (2, 3):
        raise ValueError(f"a keyring item is (attributes, secret[, label]), not {item!r}")
    attributes, secret = item[:2]
    label = item[2] if len(item) == 3 else DEFAULT_LABEL
    if not (isinstance(attributes, dict) and isinstance(secret, (str, bytes))
            and isinstance(label, str)
            and all(isinstance(k, str) and k and isinstance(v, str)
                    for k, v in attributes.items())):
        raise ValueError(f"a keyring item is (dict of str, str or bytes[, str]), not {item!r}")
    return attributes, _bytes(secret), label


def _show(value: bytes, escape: str = "") -> str:
    """Bytes as readable text, one way only: printable UTF-8 as it is; a
    backslash, a control character, a byte that is no UTF-8 and any
    character of `escape` as \\xNN."""
    out = []
    for ch in value.decode("utf-8", "surrogateescape"):
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\x{code - 0xDC00:02x}")
        elif ch == "\\" or code < 0x20 or code == 0x7F or ch in escape:
            out.append(f"\\x{code:02x}")
        else:
            out.append(ch)
    return "".join(out)


# GNOME Keyring gives an item stored without a schema this one, at a moment of
# its own choosing (when it reloads the keyring file): it is the same as none.
NO_SCHEMA = ("xdg:schema", "org.freedesktop.Secret.Generic")


def keyring_line(attributes: dict[str, str], secret: bytes | None, label: str) -> str:
    """One item as keyring_lines shows it (a secret of None: locked)."""
    fields = [_show(_bytes(label)), "(locked)" if secret is None else _show(secret)]
    fields += [f"{_show(_bytes(k), '=')}={_show(_bytes(v))}" for k, v in sorted(attributes.items())
               if (k, v) != NO_SCHEMA]
    return "\t".join(fields) + "\n"


def keyring_lines(*items: tuple) -> str:
    """The text `keyring_after` is compared with, for these items (tuples as
    in `keyring`): per item, sorted, its label, secret and name=value per
    attribute, sorted by name, TAB-separated (see _show)."""
    return "".join(sorted(keyring_line(*_item_fields(item)) for item in items))


def _bytes(value: str | bytes) -> bytes:
    # surrogatepass: a lone surrogate in a str stands for its own three-byte
    # sequence, the form in which the programs write one.
    return value if isinstance(value, bytes) else value.encode("utf-8", "surrogatepass")


class Streams:
    """The standard streams of one run, as files in `work`: standard input
    holds `stdin` (or is /dev/null), standard output and error are written to
    files; standard output goes to /dev/full or to a pipe that nobody reads
    instead, with `stdout_to` "full" or "closed-pipe" (see FIELDS). A context
    manager: the files are open inside it, and read() gives what the run
    wrote once it is left."""

    def __init__(self, work: pathlib.Path, stdin: bytes | str | None,
                 stdout_to: str | None) -> None:
        self.work, self.stdin_bytes, self.stdout_to = work, stdin, stdout_to
        self.broken: int | None = None  # the writing end of a pipe nobody reads
        self.files: list[Any] = []

    def __enter__(self) -> Streams:
        try:
            if self.stdout_to == "closed-pipe":
                reading, self.broken = os.pipe()
                os.close(reading)
            stdin_path = pathlib.Path(os.devnull)
            if self.stdin_bytes is not None:
                stdin_path = self.work / "in"
                stdin_path.write_bytes(_bytes(self.stdin_bytes))
            out_path = "/dev/full" if self.stdout_to == "full" else self.work / "out"
            self.stdin = self._open(stdin_path, "rb")
            self.out_file = self._open(out_path, "wb")
            self.stderr = self._open(self.work / "err", "wb")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc: Any) -> None:
        for f in self.files:
            f.close()
        if self.broken is not None:
            os.close(self.broken)
            self.broken = None

    def stdout(self, own: Any = None) -> Any:
        """Where standard output goes: the pipe nobody reads if asked for,
        else `own` (the caller's pipe) if given, else the file."""
        if self.broken is not None:
            return self.broken
        return own if own is not None else self.out_file

    def read(self) -> tuple[bytes, bytes]:
        """What the run wrote to the files: standard output (empty when it
        went elsewhere) and standard error."""
        out = (self.work / "out").read_bytes() if self.stdout_to is None else b""
        return out, (self.work / "err").read_bytes()

    def _open(self, path: Any, mode: str) -> Any:
        f = open(path, mode)
        self.files.append(f)
        return f


def _cred_fields(cred: Any) -> tuple[int, str, str | None, bytes, int]:
    if not isinstance(cred, tuple) or len(cred) not in (4, 5):
        raise ValueError(f"a store entry is (type, target, user, blob[, persist]), not {cred!r}")
    ctype, target, user, blob = cred[:4]
    persist = cred[4] if len(cred) == 5 else PERSIST_LOCAL_MACHINE
    if not (isinstance(ctype, int) and isinstance(target, str) and isinstance(blob, bytes)
            and isinstance(user, (str, NoneType)) and isinstance(persist, int)):
        raise ValueError(f"a store entry is (int, str, str or None, bytes[, int]), not {cred!r}")
    return ctype, target, user, blob, persist


# ---------------------------------------------------------------- cases


class CaseError(Exception):
    """A case file or row that is not well formed."""


@dataclasses.dataclass
class Case:
    """One row, checked, with its defaults filled in."""

    origin: str  # the case file
    row: dict

    def __getattr__(self, field: str) -> Any:
        if field not in FIELDS:
            raise AttributeError(field)
        value = self.row.get(field, FIELDS[field][1])
        return value.copy() if isinstance(value, (list, dict)) else value

    @property
    def console(self) -> bool:
        return "screen" in self.row

    @property
    def runs_on(self) -> tuple[str, ...]:
        return runs_on(self.row)

    def runs_with(self, provider: str) -> bool:
        """Whether the row runs against this Secret Service provider."""
        if self.row.get("providers") is not None:
            return provider in self.row["providers"]
        return self.keyring_mode == "unlocked" or provider == GNOME_KEYRING


def runs_on(row: dict) -> tuple[str, ...]:
    """The platforms the row runs on (see ONLY_ON)."""
    if row.get("platforms") is not None:
        return tuple(row["platforms"])
    needs = {ONLY_ON[field] for field in row if field in ONLY_ON}
    for program in [row.get("program", "quorvel")] + [step[0] for step in row.get("before", [])]:
        if program in PROGRAM_ONLY_ON:
            needs.add(PROGRAM_ONLY_ON[program])
    if any(keyring_item(cred) is None for cred in row.get("store", [])):
        needs.add(WINDOWS)
    return tuple(needs) if needs else PLATFORMS


def _check_platforms(row: dict, where: str) -> None:
    """Whether the row can run where it says it does."""
    platforms = runs_on(row)
    if not platforms or len(set(platforms)) != len(platforms) or set(platforms) - set(PLATFORMS):
        raise CaseError(f"{where}: `platforms` names some of {PLATFORMS}, each once, "
                        f"not {platforms!r}")
    programs = [row.get("program", "quorvel")] + [step[0] for step in row.get("before", [])]
    for platform in platforms:
        allowed_here = ALSO_ON_LINUX if platform == LINUX else set()
        fields = {f for f in row if ONLY_ON.get(f, platform) != platform} - allowed_here
        programs_elsewhere = {p for p in programs if PROGRAM_ONLY_ON.get(p, platform) != platform}
        if fields or programs_elsewhere:
            raise CaseError(f"{where}: runs on {platform}, which has no "
                            f"{sorted(fields | programs_elsewhere)}")
        if platform == LINUX and any(keyring_item(c) is None for c in row.get("store", [])):
            raise CaseError(f"{where}: runs on linux, but a `store` entry has no keyring "
                            "counterpart (see keyring_item)")
    if set(row.get("providers") or PROVIDERS) - set(PROVIDERS):
        raise CaseError(f"{where}: `providers` names some of {PROVIDERS}")
    if row.get("keyring_mode", "unlocked") not in KEYRING_MODES:
        raise CaseError(f"{where}: `keyring_mode` is one of {KEYRING_MODES}")
    if row.get("keyring_mode", "unlocked") != "unlocked":
        own = {"store", "store_after", "keyring", "keyring_after", "before"} & set(row)
        if own:
            raise CaseError(f"{where}: a row with a keyring of its own has no {sorted(own)}")


def _check_row(row: Any, where: str) -> None:
    if not isinstance(row, dict):
        raise CaseError(f"{where}: a row is a dict, not {type(row).__name__}")
    unknown = set(row) - set(FIELDS)
    if unknown:
        raise CaseError(f"{where}: unknown field(s) {sorted(unknown)}; known: {sorted(FIELDS)}")
    if not isinstance(row.get("name"), str) or not row["name"]:
        raise CaseError(f"{where}: every row needs a non-empty str `name`")
    for field, value in row.items():
        types = FIELDS[field][0]
        if not isinstance(value, types) or (isinstance(value, bool) and bool not in types):
            names = " or ".join(t.__name__ for t in types)
            raise CaseError(f"{where}: `{field}` must be {names}, not {value!r}")
    if not all(isinstance(a, str) for a in row.get("args", [])):
        raise CaseError(f"{where}: `args` is a list of str")
    if row.get("wine_only", False) != row["name"].endswith(WINE_ONLY) or (
            row.get("wine_only") and runs_on(row) != (WINDOWS,)):
        raise CaseError(f"{where}: a row with `wine_only` runs on Windows alone and its name "
                        f"ends with {WINE_ONLY!r}; no other name does")
    for key, value in row.get("env", {}).items():
        if not (isinstance(key, str) and key and "=" not in key) or not isinstance(
                value, (str, NoneType)):
            raise CaseError(f"{where}: `env` maps names to str or None, not {key!r}: {value!r}")
    for cred in row.get("store", []):
        try:
            _cred_fields(cred)
        except ValueError as e:
            raise CaseError(f"{where}: {e}") from None
    if not all(isinstance(a, str) for a in row.get("stdout_from") or []):
        raise CaseError(f"{where}: `stdout_from` is a list of str")
    if "command_line" in row and ({"args", "program", "screen"} & set(row)):
        raise CaseError(f"{where}: a row with `command_line` has no `args`, `program` or `screen`")
    if len({"stdout", "stdout_from", "stdout_to"} & set(row)) > 1:
        raise CaseError(f"{where}: `stdout`, `stdout_from` and `stdout_to` exclude each other")
    if row.get("stdout_to", None) not in (None,) + STDOUT_SINKS:
        raise CaseError(f"{where}: `stdout_to` is one of {STDOUT_SINKS}")
    if row.get("program", "quorvel") not in PROGRAMS:
        raise CaseError(f"{where}: `program` is one of {PROGRAMS}")
    if row.get("streams", "files") not in STREAMS:
        raise CaseError(f"{where}: `streams` is one of {STREAMS}")
    for step in row.get("before", []):
        if not (isinstance(step, tuple) and len(step) in (2, 3) and step[0] in PROGRAMS
                and isinstance(step[1], list) and all(isinstance(a, str) for a in step[1])
                and (len(step) == 2 or isinstance(step[2], (str, bytes)))):
            raise CaseError(f"{where}: a `before` step is (program, [str args][, stdin]), "
                            f"program one of {PROGRAMS}, not {step!r}")
    for item in row.get("keyring", []):
        try:
            _item_fields(item)
        except ValueError as e:
            raise CaseError(f"{where}: {e}") from None
    _check_platforms(row, where)
    if "screen" in row:
        if STDIO_ONLY & set(row):
            raise CaseError(f"{where}: a console row (with `screen`) has no {sorted(STDIO_ONLY)}")
        for item in row.get("keys", []):
            pair = isinstance(item, tuple) and len(item) == 2
            if not (isinstance(item, str) or pair and all(isinstance(x, str) for x in item)):
                raise CaseError(f"{where}: `keys` items are str or (wait_for, str), not {item!r}")
    elif CONSOLE_ONLY & set(row):
        raise CaseError(f"{where}: only a console row (one with `screen`) has `keys`")


def load_cases(directory: pathlib.Path) -> list[Case]:
    """The rows of directory/*.py in file order (files starting with "_" skipped)."""
    cases: list[Case] = []
    seen: dict[str, str] = {}
    for path in sorted(directory.glob("*.py")):
        if path.name.startswith("_"):
            continue
        module_spec = importlib.util.spec_from_file_location(f"e2e_cases_{path.stem}", path)
        module = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(module)
        rows = getattr(module, "CASES", None)
        if not isinstance(rows, list):
            raise CaseError(f"{path.name}: defines no list CASES")
        for i, row in enumerate(rows):
            where = f"{path.name} row {i}"
            if isinstance(row, dict) and "name" in row:
                where += f" ({row['name']!r})"
            _check_row(row, where)
            if row["name"] in seen:
                raise CaseError(f"{where}: the name is already used in {seen[row['name']]}")
            seen[row["name"]] = path.name
            cases.append(Case(path.name, row))
    return cases


# ---------------------------------------------------------------- Wine


@dataclasses.dataclass
class Run:
    """What one program run did."""

    status: int | None  # None when it had to be stopped
    stdout: bytes = b""
    stderr: bytes = b""
    screen: str = ""  # console runs: stdout and stderr both show here
    error: str = ""  # why the run itself went wrong, if it did


# Under load Wine itself now and then fails to start a program: it ends with
# status 1 having written nothing, or only a line of Wine's own client
# ("wine client error:0: recvmsg: Connection reset by peer"). The programs
# tested here never end so (a failure of quorvel always says why), so such a
# run is Wine's: it is made once more, and the harness says so.
WINE_CLIENT_ERROR = "wine client error"
# Every run made once more says so in a line with this mark, which the test
# command counts.
WINE_START_RETRY = "wine-start-retry:"
# The launcher's status and only line when Wine's CreateProcessW failed to
# start the program (tests/tools/launcher.cpp): before any of its code ran.
LAUNCHER_NOT_STARTED = (
    126, b"launcher: Wine did not start the program (CreateProcessW: error 1359)\n")


def wine_start_failure(run: Run) -> bool:
    """Whether the run is one that Wine failed to start."""
    if run.error or run.stdout:
        return False
    if (run.status, run.stderr) == LAUNCHER_NOT_STARTED:
        return True
    if run.status != 1:
        return False
    text = run.screen if run.screen else run.stderr.decode("utf-8", "replace")
    return all(line.startswith(WINE_CLIENT_ERROR) for line in text.splitlines() if line.strip())


class HarnessError(Exception):
    """The harness cannot do its own work (as opposed to a case that fails)."""


def _quiet(argv: list, env: dict, timeout: float) -> int:
    return subprocess.call(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env, timeout=timeout)


class Wine:
    """A throwaway Wine prefix with one persistent server, and program runs in it."""

    def __init__(self, prefix: pathlib.Path, runner: pathlib.Path):
        self.prefix = prefix.resolve()
        self.runner = runner  # tests/wine/run, which knows how to set a prefix up
        self.wine = shutil.which("wine") or "/usr/bin/wine"
        self.wineserver = shutil.which("wineserver") or "/usr/bin/wineserver"
        self.owns_server = False
        self.notes: list[str] = []  # runs made again, see wine_start_failure
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="quorvel-e2e-"))
        self.home = self.tmp / "home"  # a Unix home of its own: the user's stays untouched
        self.home.mkdir()

    def base_env(self) -> dict[str, str]:
        """The whole environment of a run: nothing of the caller's leaks in."""
        user = pwd.getpwuid(os.getuid()).pw_name
        return {
            "PATH": "/usr/bin:/bin",
            "HOME": str(self.home),
            "USER": user,
            "LOGNAME": user,
            "LC_ALL": "C.UTF-8",  # arguments and variables cross into Windows as UTF-8
            "WINEPREFIX": str(self.prefix),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        }

    def env(self, changes: dict[str, str | None]) -> dict[str, str]:
        env = self.base_env()
        for key, value in changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def start(self) -> None:
        """Makes the prefix if it is missing, and keeps one server running."""
        if not (self.prefix / PREFIX_READY).exists():
            log = self.tmp / "setup.log"
            env = dict(os.environ, QUORVEL_TEST_WINEPREFIX=str(self.prefix))
            with open(log, "wb") as out:
                rc = subprocess.call([str(self.runner), "--setup"], stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=out, env=env, timeout=600)
            if rc != 0 or not (self.prefix / PREFIX_READY).exists():
                text = log.read_text(errors="replace")
                raise HarnessError(f"setting up the Wine prefix {self.prefix} failed:\n{text}")
            self.owns_server = True  # the set-up leaves its persistent server running
            return
        # Succeeds only when it becomes the server, fails when one already runs.
        self.owns_server = _quiet([self.wineserver, "-p"], self.base_env(), 60) == 0

    def stop(self) -> None:
        """Stops the server if this harness started it, and removes its files."""
        if self.owns_server:
            _quiet([self.wineserver, "-k"], self.base_env(), 60)
            self.owns_server = False
        shutil.rmtree(self.tmp, ignore_errors=True)

    def take_notes(self) -> list[str]:
        """What happened to the runs since the last call that a reader of the
        results must know (runs made again); empties the list."""
        notes, self.notes = self.notes, []
        return notes

    def _again_if_not_started(self, what: str, attempt: Callable[[], Run]) -> Run:
        """attempt(), made once more if Wine failed to start the program."""
        run = attempt()
        if wine_start_failure(run):
            said = (run.screen or run.stderr.decode("utf-8", "replace")).strip()
            self.notes.append(f"{WINE_START_RETRY} Wine did not start {what} (status {run.status}, "
                              "nothing written" + (f" but {said!r}" if said else "")
                              + "); ran it once more")
            run = attempt()
        return run

    def run(self, exe: pathlib.Path, args: list[str], env: dict[str, str | None] | None = None,
            stdin: bytes | str | None = None, timeout: float = DEFAULT_TIMEOUT,
            pipes: bool = False, stdout_to: str | None = None) -> Run:
        """Runs exe under Wine, its standard streams files (standard output and
        error pipes instead, with `pipes`; standard output another sink if
        `stdout_to` says so, see FIELDS). A run that Wine failed to start is
        made once more (see wine_start_failure)."""
        return self._again_if_not_started(
            pathlib.Path(exe).name,
            lambda: self._run_once(exe, args, env, stdin, timeout, pipes, stdout_to))

    def _run_once(self, exe: pathlib.Path, args: list[str], env: dict[str, str | None] | None,
                  stdin: bytes | str | None, timeout: float, pipes: bool,
                  stdout_to: str | None) -> Run:
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        try:
            argv = [self.wine, str(pathlib.Path(exe).resolve())] + [_bytes(a) for a in args]
            env_bytes = {k.encode(): _bytes(v) for k, v in self.env(env or {}).items()}
            captured = _PipeCapture() if pipes else None
            with Streams(work, stdin, stdout_to) as streams:
                outs = captured.write_ends() if captured else (None, streams.stderr)
                proc = subprocess.Popen(argv, stdin=streams.stdin, stdout=streams.stdout(outs[0]),
                                        stderr=outs[1], env=env_bytes, cwd=work,
                                        start_new_session=True)
                try:
                    if captured:
                        captured.started()
                        status = captured.wait(proc, timeout)
                    else:
                        status = proc.wait(timeout=timeout)
                    error = ""
                except subprocess.TimeoutExpired:
                    status, error = None, f"killed after {timeout:g} s"
                finally:
                    # Also when the harness itself is interrupted: nothing outlives it.
                    if proc.poll() is None:
                        _kill_group(proc.pid)
                        proc.wait()
                    if captured:
                        captured.close()
            if captured:
                return Run(status, bytes(captured.data[0]), bytes(captured.data[1]), error=error)
            return Run(status, *streams.read(), error=error)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def console(self, exe: pathlib.Path, args: list[str], env: dict[str, str | None] | None = None,
                keys: list | tuple = (), timeout: float = DEFAULT_TIMEOUT, width: int = 100,
                height: int = 40) -> Run:
        """Runs exe under Wine in a detached terminal (tmux), so that its
        standard streams are a Windows console. Types `keys` in order: a str at
        once, a (wait_for, text) pair once wait_for shows on the screen; "\\n"
        is Enter. Returns the exit status and the screen. Takes at most
        `timeout` seconds in all; a program still running then is stopped. A
        run that Wine failed to start is made once more."""
        return self._again_if_not_started(
            pathlib.Path(exe).name + " on a console",
            lambda: self._console_once(exe, args, env, keys, timeout, width, height))

    def _console_once(self, exe: pathlib.Path, args: list[str],
                      env: dict[str, str | None] | None, keys: list | tuple, timeout: float,
                      width: int, height: int) -> Run:
        deadline = time.monotonic() + timeout
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        tmux = Tmux(work / "tmux.sock", self.base_env())
        # The exit status comes back in the pane title: tmux handles the title
        # after all the output before it, so the screen is complete once it shows.
        token = f"quorvel-e2e-exit-{secrets.token_hex(4)}-"
        run_env = [f"{k}={v}" for k, v in self.env(env or {}).items()]
        # TERM is the terminal's own, as tmux sets it, unless the row sets it.
        term = b"" if "TERM" in (env or {}) else b' TERM="$TERM"'
        command = [self.wine, str(pathlib.Path(exe).resolve()), *args]
        script = work / "run.sh"
        script.write_bytes(b"\n".join([
            b"#!/bin/sh",
            b"trap : INT",  # Ctrl+C typed in a row ends the program, not this script
            # Nor does the terminal echo it as ^C, or echo at all: the screen is
            # the program's. Wine's console echoes a line read as the program's
            # console mode says; keys that arrived before it took the terminal
            # over were otherwise echoed twice, once by the terminal.
            b"stty -echo -echoctl 2>/dev/null",
            b"env -i" + term + b" " + b" ".join(_shq(x) for x in run_env + command),
            b"printf '\\033]2;%s%d\\033\\\\' " + _shq(token) + b' "$?"',
            b"exec sleep 60",  # long enough to read the screen; no leftover after a crash
            b"",
        ]))
        result = Run(None)
        try:
            tmux.call("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "e2e",
                      "sh", str(script))
            for item in keys:
                wait_for, text = item if isinstance(item, tuple) else ("", item)
                # The screen has no trailing blanks, so neither may the awaited text.
                wait_for = wait_for.rstrip()
                if wait_for and not _poll(lambda: wait_for in tmux.screen(), deadline):
                    result.error = f"{wait_for!r} did not show within {timeout:g} s"
                    break
                tmux.type(text)
            if not result.error:
                title = ""

                def exited() -> bool:
                    nonlocal title
                    title = tmux.call("display-message", "-p", "-t", "e2e", "#{pane_title}")
                    return title.startswith(token)

                if _poll(exited, deadline):
                    result.status = int(title[len(token):])
                else:
                    result.error = f"still running after {timeout:g} s"
            result.screen = tmux.screen()
        except (subprocess.SubprocessError, OSError, ValueError) as e:
            result.error = f"terminal run failed: {e}"
        finally:
            tmux.kill()  # also ends a program that is still running
            shutil.rmtree(work, ignore_errors=True)
        return result


class _PipeCapture:
    """Standard output and error as two pipes, read while the program runs.

    A Wine child may keep a write end open after the program has exited, so
    the end of a run is the program's exit, not the end of the pipes: once it
    has exited, everything it wrote is in the pipes and is read without
    waiting for more."""

    def __init__(self) -> None:
        self.fds = [os.pipe(), os.pipe()]  # (read end, write end) each
        self.data = [bytearray(), bytearray()]
        for read_end, _ in self.fds:
            os.set_blocking(read_end, False)

    def write_ends(self) -> tuple[int, int]:
        return self.fds[0][1], self.fds[1][1]

    def started(self) -> None:
        """Closes this process's copies of the write ends."""
        for i, (read_end, write_end) in enumerate(self.fds):
            if write_end >= 0:
                os.close(write_end)
                self.fds[i] = (read_end, -1)

    def _drain(self, i: int) -> None:
        while True:
            try:
                chunk = os.read(self.fds[i][0], 65536)
            except BlockingIOError:
                return
            if not chunk:
                return
            self.data[i] += chunk

    def wait(self, proc: subprocess.Popen, timeout: float) -> int:
        """The program's exit status, with all it wrote read."""
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as selector:
            for i, (read_end, _) in enumerate(self.fds):
                selector.register(read_end, selectors.EVENT_READ, i)
            while proc.poll() is None:
                if time.monotonic() >= deadline:
                    raise subprocess.TimeoutExpired(proc.args, timeout)
                for key, _ in selector.select(0.05):
                    self._drain(key.data)
        for i in range(len(self.fds)):
            self._drain(i)
        return proc.returncode

    def close(self) -> None:
        self.started()
        for read_end, _ in self.fds:
            os.close(read_end)


def _shq(value: str) -> bytes:
    return _bytes(shlex.quote(value))


def _kill_group(pid: int) -> None:
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def _poll(ready: Callable[[], bool], deadline: float, interval: float = 0.02) -> bool:
    while not ready():
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)
    return True


class Tmux:
    """A private tmux server on a socket of its own, for one console run."""

    def __init__(self, socket: pathlib.Path, env: dict[str, str]):
        self.base = [shutil.which("tmux") or "/usr/bin/tmux", "-S", str(socket), "-f", "/dev/null"]
        self.socket = socket
        self.env = env

    def call(self, *args: str) -> str:
        out = subprocess.run(self.base + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                             env=self.env, timeout=10)
        if out.returncode != 0:
            message = out.stderr.decode(errors="replace").strip()
            raise subprocess.SubprocessError(f"tmux {args[0]}: {message}")
        return out.stdout.decode("utf-8", "replace").rstrip("\n")

    def type(self, text: str) -> None:
        for i, chunk in enumerate(text.split("\n")):
            if i:
                self.call("send-keys", "-t", "e2e", "Enter")
            if chunk:
                self.call("send-keys", "-t", "e2e", "-l", "--", chunk)

    def screen(self) -> str:
        """The pane's text and scroll-back, less trailing blanks and empty lines."""
        text = self.call("capture-pane", "-p", "-t", "e2e", "-S", "-", "-E", "-")
        return "\n".join(line.rstrip() for line in text.split("\n")).rstrip("\n")

    def kill(self) -> None:
        if self.socket.exists():
            subprocess.run(self.base + ["kill-server"], stdin=subprocess.DEVNULL,
                           capture_output=True, env=self.env, timeout=10)


# ---------------------------------------------------------------- running cases


class Session:
    """The programs under test, the Wine prefix, and the store between cases."""

    def __init__(self, exe: pathlib.Path, credtool: pathlib.Path, prefix: pathlib.Path,
                 runner: pathlib.Path, launcher: pathlib.Path):
        self.programs = {"quorvel": exe.resolve(), "credtool": credtool.resolve(),
                         "launcher": launcher.resolve()}
        self.wine = Wine(prefix, runner)

    def __enter__(self) -> Session:
        try:
            for name, path in self.programs.items():
                if not path.is_file():
                    raise HarnessError(f"no {name} at {path}: build it first")
            self.wine.start()
        except BaseException:
            self.wine.stop()
            raise
        return self

    def __exit__(self, *exc: Any) -> None:
        self.wine.stop()

    def take_notes(self) -> list[str]:
        """See Wine.take_notes."""
        return self.wine.take_notes()

    def credtool(self, *args: str, stdin: bytes | None = None) -> bytes:
        run = self.wine.run(self.programs["credtool"], list(args), stdin=stdin)
        if run.status != 0 or run.stderr or run.error:
            raise HarnessError(f"credtool {args[0]}: status {run.status} {run.error}\n"
                               + run.stderr.decode(errors="replace"))
        return run.stdout

    def load_store(self, creds: list[tuple]) -> None:
        """Empties the store, then writes exactly these credentials."""
        def field(text: str | None) -> str:
            return "-" if text is None else "x" + utf16le(text).hex()

        lines = []
        for cred in creds:
            ctype, target, user, blob, persist = _cred_fields(cred)
            lines.append(f"{ctype} {persist} {field(target)} {field(user)} x{blob.hex()}\n")
        self.credtool("load", stdin="".join(lines).encode())

    def dump_store(self) -> bytes:
        return self.credtool("dump")

    def run_case(self, case: Case) -> list[str]:
        """Runs one case; returns what differed (nothing when it passed)."""
        try:
            self.load_store(case.store)
        except HarnessError as e:
            return [f"could not prepare the store: {e}"]
        for step in case.before:
            run = self.wine.run(self.programs[step[0]], step[1], None, step_input(step))
            if failed := step_failure(step, run):
                return [failed]
        exe, args = self.programs[case.program], case.args
        if case.command_line is not None:
            exe, args = self.programs["launcher"], ["--command-line", utf16_hex(case.command_line),
                                                    windows_path(self.programs["quorvel"])]
        if case.console:
            run = self.wine.console(exe, args, case.env, case.keys, case.timeout)
        else:
            run = self.wine.run(exe, args, case.env, case.stdin, case.timeout,
                                pipes=case.streams == "pipes", stdout_to=case.stdout_to)
        problems = [run.error] if run.error else []
        expected_stdout = _bytes(case.stdout)
        if case.stdout_from is not None:
            ref = self.wine.run(self.programs[case.program], case.stdout_from,
                                timeout=case.timeout)
            if ref.status != 0 or ref.stderr or ref.error:
                problems.append(f"the run for stdout_from {case.stdout_from} failed: status "
                                f"{ref.status} {ref.error} {ref.stderr!r}")
            expected_stdout = ref.stdout
        if run.status != case.status:
            problems.append(f"status: expected {case.status}, got {run.status}")
        if case.console:
            if run.screen != case.screen.rstrip("\n"):
                problems.append(describe("screen", case.screen.rstrip("\n"), run.screen))
        else:
            for field, expected, actual in (("stdout", expected_stdout, run.stdout),
                                            ("stderr", _bytes(case.stderr), run.stderr)):
                if actual != expected:
                    problems.append(describe(field, expected, actual))
        if case.store_after is not None:
            try:
                actual = self.dump_store()
            except HarnessError as e:
                problems.append(f"could not read the store afterwards: {e}")
            else:
                if actual != _bytes(case.store_after):
                    problems.append(describe("store_after", _bytes(case.store_after), actual))
        return problems


def step_input(step: tuple) -> bytes | str | None:
    """The standard input of a `before` step."""
    return step[2] if len(step) == 3 else None


def step_failure(step: tuple, run: Run) -> str:
    """Why a `before` step failed; empty when it succeeded."""
    if run.status == 0 and not run.error:
        return ""
    return (f"step before the run failed: {step[0]} {step[1]!r}: status {run.status} {run.error}"
            f"\n  stdout: {run.stdout!r}\n  stderr: {run.stderr!r}")


def describe(field: str, expected: bytes | str, actual: bytes | str) -> str:
    """One difference, readably: both values in full, then a diff of their lines."""
    text = [f"{field} differs:", f"  expected: {expected!r}", f"  actual:   {actual!r}"]
    expected_lines, actual_lines = expected.splitlines(True), actual.splitlines(True)
    if len(expected_lines) > 1 or len(actual_lines) > 1:
        diff = difflib.unified_diff([repr(x) for x in expected_lines],
                                    [repr(x) for x in actual_lines], lineterm="", n=2)
        text += ["  " + line for line in list(diff)[2:]]
    return "\n".join(text)

#!/usr/bin/env python3
"""quorvel runs side by side on one Secret Service provider lose nothing and
answer nothing that was never stored.

    with-keyring|with-keepassxc|with-kwallet -- concurrency_test.py \\
        --exe QUORVEL --shim stop_after_call.so --keyringtool KEYRINGTOOL \\
        [--only table,replace,paths,stress] [-k TEXT] [--seconds S] [--list]

Four groups, on the provider of the fixture around it:

- table: one run is stopped right after the answer to one of its D-Bus calls
  (the stop_after_call shim), a second run goes through meanwhile, then the
  first goes on. Each point is named by its call ("the write's SearchItems",
  "CreateItem", "the removal") and found by recording the same command from
  the same store with count_calls.py, so no number here drifts when the calls
  change. The property of every row: the store ends as one of the two serial
  orders of the runs leaves it (one item per service, read back through the
  program and counted raw), and each run answers what it answers in one of
  those orders (a read: a value stored at some moment of its run; list: every
  service that existed throughout).
- replace: a credential replaced by a second program run, with the same
  account, another, and `set` answered "y" on standard input.
- paths: every write makes a new item at a path no item had before.
- stress: writers (the same account and another) and readers on one service
  for a bounded time (10 s; --seconds for a longer run); every answer is
  checked against the values written: none lost, none wrong, no write
  refused, the provider still running.

Each row prints "ok" or "FAIL"; the last line is "N passed, N failed". The
exit status is 1 when a row failed.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import count_calls  # noqa: E402

PROMPT = "credential for '{}' already exists. Overwrite? [y/N] "
STORED = "stored '{}' (account: {})\n"
NOT_FOUND = "*** did not find credentials for '{}'\n"
SECRETS = "org.freedesktop.secrets"
# Any one run of the program, even one waiting for another's turn, ends
# within this; a run past it is a hang, and the row fails.
RUN_TIMEOUT = 90
# How long the second run of a row may take before the first goes on anyway:
# the second may be waiting for a turn that the stopped first one holds.
# Either way the row checks the same property; this only bounds the wait.
TURN_WAIT = 5


class Failed(Exception):
    pass


@dataclasses.dataclass(frozen=True)
class Answer:
    status: int
    stdout: str
    stderr: str

    def __str__(self) -> str:
        return f"status {self.status}, stdout {self.stdout!r}, stderr {self.stderr!r}"


# ------------------------------------------------------------ the model
# A store as the program shows it: service -> (account, password). Each
# command, run alone on such a store, gives one answer and leaves one store.

State = tuple  # sorted ((service, account, password), ...): hashable


def as_dict(state: State) -> dict:
    return {svc: (acct, pw) for svc, acct, pw in state}


def as_state(store: dict) -> State:
    return tuple(sorted((svc, acct, pw) for svc, (acct, pw) in store.items()))


@dataclasses.dataclass(frozen=True)
class Cmd:
    args: tuple
    stdin: str | None = None

    def __str__(self) -> str:
        return "quorvel " + " ".join(self.args) + (f" <<< {self.stdin!r}" if self.stdin else "")

    def alone(self, state: State) -> tuple[Answer, State]:
        """What this command answers and leaves when it runs alone."""
        store = as_dict(state)
        verb, rest = self.args[0], [a for a in self.args[1:] if a not in ("-y", "--yes")]
        if verb == "set":
            svc, acct, pw = rest
            asks = svc in store and "-y" not in self.args
            if asks and (self.stdin or "").strip().lower() not in ("y", "yes"):
                return Answer(0, "", PROMPT.format(svc) + "aborted\n"), state
            store[svc] = (acct, pw)
            return Answer(0, "", (PROMPT.format(svc) if asks else "") + STORED.format(svc, acct)), \
                as_state(store)
        if verb == "delete":
            svc, = rest
            if svc not in store:
                return Answer(1, "", NOT_FOUND.format(svc)), state
            del store[svc]
            return Answer(0, "", ""), as_state(store)
        if verb in ("password", "login"):
            svc, = rest
            if svc not in store:
                return Answer(1, "", NOT_FOUND.format(svc)), state
            return Answer(0, store[svc][1 if verb == "password" else 0], ""), state
        if verb == "list":
            return Answer(0, "".join(f"{s}\n" for s in sorted(store)), ""), state
        raise ValueError(verb)


def serial(state: State, cmds: list[Cmd]) -> tuple[list[Answer], State]:
    answers = []
    for cmd in cmds:
        answer, state = cmd.alone(state)
        answers.append(answer)
    return answers, state


def setc(svc: str, acct: str, pw: str) -> Cmd:
    return Cmd(("set", "-y", svc, acct, pw))


# ------------------------------------------------------------ the provider


class Provider:
    def __init__(self, exe: str, shim: str, keyringtool: str, work: pathlib.Path):
        self.exe, self.shim, self.keyringtool, self.work = exe, shim, keyringtool, work
        self.name = os.environ.get("QUORVEL_TEST_KEYRING", "")
        self.pid = int(os.environ.get("QUORVEL_TEST_KEYRING_PID", "0"))
        self.recordings: dict = {}
        self.turn_fallbacks = 0
        self.reruns = 0

    @property
    def label(self) -> str:
        return {"unlocked": "GNOME Keyring", "keepassxc": "KeePassXC",
                "kwallet": "KWallet"}.get(self.name, self.name)

    def alive(self) -> bool:
        try:
            return pathlib.Path(f"/proc/{self.pid}/stat").read_text().split()[2] != "Z"
        except (OSError, IndexError):
            return False

    def run(self, cmd: Cmd) -> Answer:
        proc = subprocess.run([self.exe, *cmd.args], input=cmd.stdin or "",
                              capture_output=True, text=True, timeout=RUN_TIMEOUT)
        return Answer(proc.returncode, proc.stdout, proc.stderr)

    def load(self, state: State) -> None:
        """Empties the provider and stores `state` as the program stores it."""
        lines = []
        for svc, acct, pw in state:
            fields = [f"quorvel: {svc} (account: {acct})", pw, "service", svc, "username", acct,
                      "xdg:schema", "quorvel.Credential"]
            lines.append(" ".join("x" + f.encode().hex() for f in fields))
        self.tool("load", "".join(l + "\n" for l in lines))

    def tool(self, verb: str, stdin: str = "") -> str:
        """keyringtool, tried three times: it is libsecret, without the
        program's retries of a session KWallet lost."""
        for attempt in range(3):
            proc = subprocess.run([self.keyringtool, verb], input=stdin, capture_output=True,
                                  text=True, timeout=RUN_TIMEOUT)
            if proc.returncode == 0:
                return proc.stdout
        raise Failed(f"keyringtool {verb}: {proc.stderr.strip()}")

    def items(self, raw: bool = False) -> dict:
        """service -> number of items the provider holds for it (raw: the
        items themselves, as (account, secret, label))."""
        dump = self.tool("dump")
        found: dict = {}
        for line in dump.splitlines():
            fields = [bytes.fromhex(f[1:]).decode(errors="replace") if f.startswith("x") else f
                      for f in line.split()[1:]]
            attrs = dict(zip(fields[2::2], fields[3::2]))
            if "service" in attrs:
                found.setdefault(attrs["service"], []).append(
                    (attrs.get("username"), fields[1], fields[0]))
        return found if raw else {svc: len(items) for svc, items in found.items()}

    def paths(self, svc: str) -> list[str]:
        """The paths of the items the provider finds for `svc`."""
        reply = subprocess.run(
            ["busctl", "--user", "--json=short", "call", SECRETS, "/org/freedesktop/secrets",
             "org.freedesktop.Secret.Service", "SearchItems", "a{ss}", "1", "service", svc],
            capture_output=True, text=True, check=True, timeout=RUN_TIMEOUT).stdout
        unlocked, locked = json.loads(reply)["data"]
        return unlocked + locked

    def seen(self) -> State:
        """The store as the program reads it, for the services given."""
        listed = self.run(Cmd(("list",)))
        if listed.status != 0:
            raise Failed(f"list after the runs: {listed}")
        store = {}
        for svc in listed.stdout.splitlines():
            login, password = self.run(Cmd(("login", svc))), self.run(Cmd(("password", svc)))
            if login.status != 0 or password.status != 0:
                raise Failed(f"{svc} is listed but reads {login} / {password}")
            store[svc] = (login.stdout, password.stdout)
        return as_state(store)

    def calls(self, state: State, cmd: Cmd) -> list[str]:
        """The calls `cmd` makes alone on `state`, as count_calls.py records
        them: the names of the points."""
        key = (state, cmd)
        # Two recordings that agree: one that caught a retry of a session
        # KWallet lost would name the points wrongly.
        seen: list = []
        while key not in self.recordings:
            if len(seen) == 4:
                raise Failed(f"{cmd} alone made other calls each time: {seen}")
            self.load(state)
            status, made = count_calls.count([self.exe, *cmd.args], [SECRETS],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if status != 0:
                raise Failed(f"{cmd} alone failed with status {status}")
            calls = [call for call, _ in made]
            if calls in seen:
                self.recordings[key] = calls
            seen.append(calls)
        return self.recordings[key]


# ------------------------------------------------------------ points
# A point is the moment right after the answer to one call: (its name, a
# function of the recorded calls that gives its index from 0, or None where
# the command makes no such call).


def nth(member: str, n: int = 1, before: str | None = None):
    def find(calls: list[str]):
        end = next((i for i, c in enumerate(calls) if c.endswith("." + before)), len(calls)) \
            if before else len(calls)
        found = [i for i, c in enumerate(calls[:end]) if c.endswith("." + member)]
        if not found:
            return None
        return found[n - 1] if n > 0 and n <= len(found) else (found[n] if n < 0 else None)
    return find


PROBE = ("the probe's SearchItems", nth("SearchItems", 1))
SEARCH = ("the write's SearchItems", nth("SearchItems", -1, before="CreateItem"))
WRITE = ("CreateItem", nth("CreateItem"))
REMOVAL = ("the removal (Item.Delete)", nth("Delete"))
READ_SEARCH = ("SearchItems", nth("SearchItems"))
SECRET = ("GetSecrets", nth("GetSecrets"))
ATTRIBUTES = ("the item's attributes", nth("Get", -1))
ITEMS = ("the collections' GetAll", nth("GetAll", -1))
ITEM_ATTRIBUTES = ("the first item's attributes", nth("Get", 2))

WRITER_POINTS = [PROBE, SEARCH, WRITE, REMOVAL]
SIDE_POINTS = [SEARCH, WRITE, REMOVAL]


# ------------------------------------------------------------ one row


def stopped(pid: int) -> bool:
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] in "Tt"
    except (OSError, IndexError):
        return False


def bus(*args: str) -> str:
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                           *args], capture_output=True, text=True, timeout=10).stdout


def queued_behind(first: int, second: int) -> bool:
    """Whether `second` waits in the bus's queue for a name that `first`
    owns: a turn the stopped run holds."""
    names = bus("org.freedesktop.DBus.ListNames").split()
    for name in names:
        if name.startswith(":") or name.startswith("org.freedesktop.") or name in ("[", "]"):
            continue
        owner = bus("org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name).split()
        if owner[-1:] != [str(first)]:
            continue
        queue = bus("org.freedesktop.DBus.ListQueuedOwners", "string:" + name).split()
        for unique in (q for q in queue if q.startswith(":")):
            pid = bus("org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + unique).split()
            if pid[-1:] == [str(second)]:
                return True
    return False


def wait_beside(first: int, second: subprocess.Popen, log: pathlib.Path) -> str:
    """Waits while the second run may still end with the first one stopped:
    "" when it ended, None when the time is up, otherwise why it cannot go
    on."""
    deadline = time.monotonic() + TURN_WAIT
    quiet_since, last = time.monotonic(), ""
    checked_queue = 0.0
    while second.poll() is None and time.monotonic() < deadline:
        now = time.monotonic()
        if now - checked_queue > 0.2:
            checked_queue = now
            if queued_behind(first, second.pid):
                return " (the second waited in the bus's queue for the first's name)"
        text = log.read_text() if log.exists() else ""
        if text != last:
            quiet_since, last = now, text
        lines = text.splitlines()
        asked = {l.split()[0] for l in lines if l[:1].isdigit()}
        answered = {l.split()[1] for l in lines if l.startswith("reply ")}
        # Every call answered and nothing sent for a while: it waits for
        # something other than the provider. (Were it only slow, the first
        # goes on a little early: another interleaving, the same property.)
        if lines and asked <= answered and now - quiet_since > 0.5:
            return " (the second waited, every call answered)"
        time.sleep(0.02)
    return "" if second.poll() is not None else None


@dataclasses.dataclass
class Row:
    name: str
    state: State
    first: Cmd
    point: tuple
    second: Cmd


class Stopped:
    """A run of `cmd` under the shim, stopped after the answer to the call
    `at` names (INTERFACE.MEMBER#N: its N-th such call)."""

    def __init__(self, provider: Provider, cmd: Cmd, at: str, tmp: pathlib.Path):
        self.log = tmp / "calls"
        self.out, self.err = open(tmp / "out", "w+"), open(tmp / "err", "w+")
        env = dict(os.environ, LD_PRELOAD=provider.shim, QUORVEL_TEST_STOP_AT=at,
                   QUORVEL_TEST_CALL_LOG=str(self.log))
        self.proc = subprocess.Popen([provider.exe, *cmd.args], env=env, text=True,
                                     stdin=subprocess.PIPE, stdout=self.out, stderr=self.err)
        self.proc.stdin.write(cmd.stdin or "")
        self.proc.stdin.close()

    def wait_stopped(self) -> bool:
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline:
            if stopped(self.proc.pid):
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.005)
        raise Failed("the first run neither stopped nor ended")

    def logged(self) -> list[str]:
        return self.log.read_text().splitlines() if self.log.exists() else []

    def resume(self) -> None:
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)

    def answer(self) -> Answer:
        self.resume()
        try:
            status = self.proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failed("the first run did not end after it went on") from None
        self.out.seek(0)
        self.err.seek(0)
        return Answer(status, self.out.read(), self.err.read())

    def close(self) -> None:
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()


class NotReached(Failed):
    pass


def run_row(provider: Provider, row: Row) -> str:
    """Runs one row; returns what it saw, raises Failed. A row whose first
    run took another way than the recorded one (KWallet's sessions fail now
    and then, and the retry's calls come in between) never reached its point
    and tested nothing: it runs again, at most twice."""
    for attempt in range(3):
        try:
            return run_row_once(provider, row)
        except NotReached:
            if attempt == 2:
                raise
            provider.reruns += 1
    raise AssertionError("unreachable")


def run_row_once(provider: Provider, row: Row) -> str:
    calls = provider.calls(row.state, row.first)
    index = row.point[1](calls)
    if index is None:
        raise Failed(f"{row.first} makes no call for {row.point[0]}: {calls}")
    # The point by its name and how many such calls come up to it, so that a
    # retry's other calls before it do not move it.
    name = calls[index]
    at = f"{name}#{calls[:index + 1].count(name)}"
    provider.load(row.state)
    with tempfile.TemporaryDirectory(dir=provider.work) as tmp:
        first = Stopped(provider, row.first, at, pathlib.Path(tmp))
        second = None
        try:
            if not first.wait_stopped():
                raise NotReached(f"the first run ended before {at} was answered: "
                                 f"{first.answer()}; calls {first.logged()}")
            log = first.logged()
            k = next((l.split()[1] for l in log if l.startswith("stop ")), "")
            sent = next((l for l in log if l.split(" ", 1)[0] == k), "")
            if sent.split(" ")[1:2] != [name]:
                raise Failed(f"stopped after {sent!r}, not after {at}")
            # The second run's calls are logged too (the shim without a
            # stop): that shows whether it waits for the provider or for
            # something else, such as a turn the first one holds.
            second_log = pathlib.Path(tmp) / "second-calls"
            second = subprocess.Popen([provider.exe, *row.second.args], text=True,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE,
                                      env=dict(os.environ, LD_PRELOAD=provider.shim,
                                               QUORVEL_TEST_CALL_LOG=str(second_log)))
            waited = ""
            try:
                out, err = second.communicate(row.second.stdin or "", timeout=0.2)
            except subprocess.TimeoutExpired:
                waited = wait_beside(first.proc.pid, second, second_log)
                if waited is None:
                    provider.turn_fallbacks += 1
                    tail = (second_log.read_text().splitlines() if second_log.exists() else [])[-2:]
                    waited = (f" (the second had not ended after {TURN_WAIT} s: the first went on;"
                              f" its last calls {tail})")
                first.resume()
                out, err = second.communicate(timeout=RUN_TIMEOUT)
            second_answer = Answer(second.returncode, out, err)
            first_answer = first.answer()
            calls_made = {"first": first.logged(),
                          "second": second_log.read_text().splitlines()
                          if second_log.exists() else []}
        finally:
            first.close()
            if second is not None and second.poll() is None:
                second.kill()
                second.wait()
    orders = {"first, second": serial(row.state, [row.first, row.second])}
    answers, final = serial(row.state, [row.second, row.first])
    orders["second, first"] = (answers[::-1], final)
    problems = []
    for who, got, i in (("first", first_answer, 0), ("second", second_answer, 1)):
        allowed = {answers[i] for answers, _ in orders.values()}
        if got not in allowed:
            problems.append(f"the {who} run ({(row.first, row.second)[i]}) answered {got}; "
                            f"alone it answers {' or '.join(map(str, allowed))}")
    seen = provider.seen()
    finals = {final for _, final in orders.values()}
    if seen not in finals:
        problems.append(f"the store reads {seen}, not {' or '.join(map(str, finals))}")
    items = provider.items(raw=True)
    extra = {svc: found for svc, found in items.items() if len(found) != 1}
    if extra:
        problems.append(f"items per service: {extra}")
    if not provider.alive():
        problems.append(f"{provider.label} is no longer running")
    if problems:
        made = {who: [l.split()[1].rsplit(".", 1)[-1] if l[:1].isdigit() else l
                      for l in log if l[:1].isdigit() or l.startswith("error ")]
                for who, log in calls_made.items()}
        raise Failed("; ".join(problems) + f"{waited}; the first answered {first_answer}, "
                     f"the second {second_answer}; the calls {made}")
    order = [name for name, (_, final) in orders.items() if final == seen]
    return f"as {' or '.join(order)}, stopped after call {index + 1} of {len(calls)}{waited}"


def table_rows() -> list[Row]:
    old = (("keep", "k", "KEPT"), ("svc", "a", "OLD"))
    rows = []

    def add(title, first, points, second):
        for point in points:
            rows.append(Row(f"{title}, the first stopped after {point[0]}", old, first, point,
                            second))

    add("two writers, same account", setc("svc", "a", "NEW1"), WRITER_POINTS,
        setc("svc", "a", "NEW2"))
    add("two writers, the first another account", setc("svc", "b", "NEWB"), WRITER_POINTS,
        setc("svc", "a", "NEWA"))
    add("two writers, the second another account", setc("svc", "a", "NEWA"), WRITER_POINTS,
        setc("svc", "b", "NEWB"))
    add("delete beside set", setc("svc", "b", "NEWB"), SIDE_POINTS, Cmd(("delete", "svc")))
    add("set beside delete", Cmd(("delete", "svc")), [READ_SEARCH, REMOVAL],
        setc("svc", "b", "NEWB"))
    for reader, points in ((Cmd(("password", "svc")), [READ_SEARCH, SECRET]),
                           (Cmd(("login", "svc")), [READ_SEARCH, ATTRIBUTES])):
        add(f"{reader.args[0]} beside set", setc("svc", "b", "NEWB"), SIDE_POINTS, reader)
        add(f"set beside {reader.args[0]}", reader, points, setc("svc", "b", "NEWB"))
    add("list beside set", setc("svc", "b", "NEWB"), SIDE_POINTS, Cmd(("list",)))
    add("set beside list", Cmd(("list",)), [ITEMS, ITEM_ATTRIBUTES], setc("svc", "b", "NEWB"))
    return rows


# ------------------------------------------------------------ stress


def stress(provider: Provider, seconds: float, writers: int, readers: int) -> dict:
    """Writers and readers on one service until the time is up; every answer
    checked against the values written."""
    svc = "busy"
    # Made by the program, not keyringtool: with autosave on, KeePassXC 2.7.4
    # may crash on changes that come as fast as emptying the store makes them.
    if (made := provider.run(setc(svc, "a", "start"))).status != 0:
        raise Failed(f"set {svc} a start: {made}")
    lock = threading.Lock()
    written = {"start"}
    accounts = {"a"}
    last_ok: dict = {}
    figures = {"writes": 0, "reads": 0, "failures": 0, "lost": 0, "wrong": 0}
    problems: list[str] = []
    deadline = time.monotonic() + seconds

    def note(kind: str, what: str) -> None:
        with lock:
            figures[kind] += 1
            if len(problems) < 12:
                problems.append(what)

    def writer(i: int) -> None:
        account = "a" if i % 2 == 0 else f"w{i}"
        n = 0
        while time.monotonic() < deadline:
            value = f"w{i}-{n}"
            n += 1
            with lock:
                written.add(value)
                accounts.add(account)
                figures["writes"] += 1
            got = provider.run(setc(svc, account, value))
            if got != Answer(0, "", STORED.format(svc, account)):
                note("failures", f"set {account} {value}: {got}")
            else:
                with lock:
                    last_ok[i] = (account, value)

    def reader(i: int) -> None:
        verb = ("password", "login")[i % 2]
        while time.monotonic() < deadline:
            got = provider.run(Cmd((verb, svc)))
            with lock:
                figures["reads"] += 1
                known = set(written if verb == "password" else accounts)
            if got.status == 1 and got.stderr == NOT_FOUND.format(svc):
                note("lost", f"{verb}: {got}")
            elif got.status != 0 or got.stderr or got.stdout not in known:
                note("wrong" if got.status == 0 else "failures", f"{verb}: {got}")

    threads = [threading.Thread(target=writer, args=(i,), daemon=True) for i in range(writers)]
    threads += [threading.Thread(target=reader, args=(i,), daemon=True) for i in range(readers)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    figures["seconds"] = round(time.monotonic() - started, 1)
    # Afterwards: one item, holding the last value one of the writers stored.
    try:
        seen = as_dict(provider.seen())
    except Failed as e:
        seen = {}
        problems.append(str(e))
    finals = set(last_ok.values())
    if svc not in seen:
        figures["lost"] += 1
        problems.append(f"nothing is left for {svc}")
    elif finals and seen[svc] not in finals:
        figures["wrong"] += 1
        problems.append(f"{svc} ends as {seen[svc]}, not a writer's last: {sorted(finals)}")
    figures["items"] = provider.items().get(svc, 0)
    figures["provider_running"] = provider.alive()
    figures["problems"] = problems
    return figures


# ------------------------------------------------------------ replacing


# Each row a service of its own, and nothing but the program's own runs, one
# after the other, as a script makes them: the store is never emptied
# between rows (with autosave on, KeePassXC 2.7.4 may crash on a change that
# arrives while it saves the one before, as emptying it makes).
def replace_rows() -> list[tuple[str, Cmd, Cmd]]:
    return [
        ("set -y, then set -y with the same account", setc("r1", "acct", "OLD"),
         setc("r1", "acct", "NEW")),
        ("set -y, then set -y with another account", setc("r2", "acct", "OLD"),
         setc("r2", "other", "NEW")),
        ("set -y, then set answered y, the same account", setc("r3", "acct", "OLD"),
         Cmd(("set", "r3", "acct", "NEW"), "y\n")),
        ("set -y, then set answered y, another account", setc("r4", "acct", "OLD"),
         Cmd(("set", "r4", "other", "NEW"), "y\n")),
    ]


def run_replace(provider: Provider, first: Cmd, second: Cmd) -> None:
    svc = first.args[2]
    answers, final = serial((), [first, second])
    for cmd, want in zip((first, second), answers):
        if (got := provider.run(cmd)) != want:
            raise Failed(f"{cmd}: {got}; expected {want}")
    read = as_state({svc: (provider.run(Cmd(("login", svc))).stdout,
                           provider.run(Cmd(("password", svc))).stdout)})
    if read != final:
        raise Failed(f"the store reads {read}, not {final}")
    if len(paths := provider.paths(svc)) != 1:
        raise Failed(f"items for {svc}: {paths}")


# ------------------------------------------------------------ paths


def run_paths(provider: Provider) -> str:
    """Every write makes a new item, at a path no item had before in this
    run, even after the items before it were removed: a path names one item
    for good."""
    provider.load(())
    steps = [setc("svc", "a", "v1"), setc("svc", "a", "v2"), setc("svc", "b", "v3"),
             Cmd(("delete", "svc")), setc("svc", "a", "v4"), Cmd(("delete", "svc")),
             setc("svc", "b", "v5"), setc("svc", "b", "v6")]
    state: State = ()
    used: list[str] = []
    for cmd in steps:
        want, state = cmd.alone(state)
        if (got := provider.run(cmd)) != want:
            raise Failed(f"{cmd}: {got}; expected {want}")
        paths = provider.paths("svc")
        if len(paths) != (1 if as_dict(state) else 0):
            raise Failed(f"after {cmd}: items {paths}")
        for path in paths:
            if path in used:
                raise Failed(f"after {cmd}: its item is at {path}, a path used before "
                             f"(paths so far: {used})")
            used.append(path)
    return f"{len(used)} writes, {len(used)} paths"


# ------------------------------------------------------------ main


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--keyringtool", required=True)
    parser.add_argument("--only", default="table,replace,paths,stress")
    parser.add_argument("-k", dest="filter", default="", help="only the rows whose name has this")
    parser.add_argument("--seconds", type=float, default=10, help="the stress test's time")
    parser.add_argument("--writers", type=int, default=3)
    parser.add_argument("--readers", type=int, default=2)
    parser.add_argument("--report", help="a JSON file for the figures")
    parser.add_argument("--list", action="store_true", help="print the rows' names")
    opts = parser.parse_args()
    # Stopped or not, no run of ours outlives a ctest timeout: the cleanups
    # in `finally` go on a SIGTERM too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    groups = opts.only.split(",")
    rows = table_rows() if "table" in groups else []
    replaces = replace_rows() if "replace" in groups else []
    if opts.filter:
        rows = [r for r in rows if opts.filter in r.name]
        replaces = [r for r in replaces if opts.filter in r[0]]
    if opts.list:
        for row in rows:
            print(row.name)
        for name, _, _ in replaces:
            print(name)
        return 0
    if not os.environ.get("QUORVEL_TEST_KEYRING_PID"):
        print("concurrency_test: run it inside with-keyring, with-keepassxc or with-kwallet",
              file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as work:
        provider = Provider(str(pathlib.Path(opts.exe).resolve()),
                            str(pathlib.Path(opts.shim).resolve()),
                            str(pathlib.Path(opts.keyringtool).resolve()), pathlib.Path(work))
        report: dict = {"provider": provider.label, "rows": {}}
        passed = failed = 0

        def verdict(name: str, ok: bool, detail: str) -> None:
            nonlocal passed, failed
            passed += ok
            failed += not ok
            report["rows"][name] = ok
            print(f"{'ok  ' if ok else 'FAIL'} {provider.label}: {name}: {detail}", flush=True)

        started = time.monotonic()
        for row in rows:
            if not provider.alive():
                verdict(row.name, False, f"{provider.label} is no longer running")
                continue
            try:
                verdict(row.name, True, run_row(provider, row))
            except (Failed, subprocess.SubprocessError, OSError) as e:
                verdict(row.name, False, str(e))
        if rows:
            report["table_seconds"] = round(time.monotonic() - started, 1)
        for name, first, second in replaces:
            try:
                run_replace(provider, first, second)
                verdict(name, True, "replaced")
            except (Failed, subprocess.SubprocessError, OSError) as e:
                verdict(name, False, str(e))
        if "paths" in groups and not opts.filter:
            try:
                verdict("a new path for every write", True, run_paths(provider))
            except (Failed, subprocess.SubprocessError, OSError) as e:
                verdict("a new path for every write", False, str(e))
        if "stress" in groups and not opts.filter:
            try:
                figures = stress(provider, opts.seconds, opts.writers, opts.readers)
            except (Failed, subprocess.SubprocessError, OSError) as e:
                figures = {"writes": 0, "reads": 0, "seconds": 0, "failures": 1, "lost": 0,
                           "wrong": 0, "items": 0, "provider_running": provider.alive(),
                           "problems": [str(e)]}
            report["stress"] = figures
            ok = (figures["failures"] == figures["lost"] == figures["wrong"] == 0
                  and figures["items"] == 1 and figures["provider_running"])
            verdict(f"stress, {opts.writers} writers and {opts.readers} readers", ok,
                    f"{figures['writes']} writes and {figures['reads']} reads in "
                    f"{figures['seconds']} s: {figures['failures']} failed, "
                    f"{figures['lost']} lost, {figures['wrong']} wrong, {figures['items']} "
                    f"item(s) left, {provider.label} "
                    f"{'running' if figures['provider_running'] else 'STOPPED'}"
                    + "".join("\n       " + p for p in figures["problems"]))
        if provider.reruns:
            print(f"({provider.reruns} rows ran again: the first run had not reached its point)")
        if provider.turn_fallbacks:
            print(f"({provider.turn_fallbacks} rows went on after {TURN_WAIT} s without the "
                  f"second run ending)")
        report["passed"], report["failed"] = passed, failed
        if opts.report:
            pathlib.Path(opts.report).write_text(json.dumps(report, indent=1))
        print(f"{passed} passed, {failed} failed")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

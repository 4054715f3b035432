#!/usr/bin/python3
"""quorvel run as a job runs it: with exactly the environment cron gives (or
a systemd unit, or su), the user's bus at /run/user/UID/bus as a login
session has it, and no desktop.

  jobs_test.py --exe build/linux/quorvel --source SOURCE_DIR

Each scenario runs in a private mount and PID namespace (unshare), with a
tmpfs over /run/user: the machine's own /run/user is never touched, and
whatever a scenario starts ends with it. The provider is a private one
(tests/keyring/with-keyring, with-kwallet), whose bus socket is bound at
/run/user/0/bus. The job's user is root here; another user (nobody) is
shown buses that are not its own.

- GNOME Keyring (unlocked) and KWallet: with no bus, the message and status
  1, and no process left (nothing started, also with a display); then
  set -y, password, login, list and delete succeed; the crontab line and
  the two units of docs/scripts.md read a credential, as cron and systemd
  would run them (the consumer, pg_dump, is a shell function that keeps
  what it was given; quorvel is the program under test).
- GNOME Keyring locked: fails at once with its message. Then a bus of the
  standard session configuration, with no provider running: the first call
  starts GNOME Keyring by the bus's activation, whose keyring stays
  locked; unlocked by its password as docs/secret-service.md shows for an
  SSH session, the job reads the credential.
- Refused: another user's socket, a directory others can write, and the
  caller's XDG_RUNTIME_DIR or bus address that su and sudo -E keep; a copy
  set-user-ID looks for no bus.
- su, runuser (and sudo -u's reset environment) from root's session to
  nobody, whose own session runs a bus and GNOME Keyring: su - and
  runuser -l find nobody's bus; su and runuser -u keep root's, refused.

Needs root (namespaces; another user id): skipped (77) otherwise. The last
line is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import os
import pathlib
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from program_texts import (LIST_USAGE, PASSWORD_USAGE, SET_USAGE,  # noqa: E402
                           error_with_usage)

KEYRING = HERE.parent / "keyring"
SBIN_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The programs that switch users, by their full names: the jobs' PATH may
# not hold them.
SU, RUNUSER, SETPRIV = (shutil.which(p, path=SBIN_PATH) or p for p in ("su", "runuser", "setpriv"))
RUN_TIMEOUT = 30  # a run that waited on a person would take minutes
NOBODY = pwd.getpwnam("nobody")
# The job's user's home: the fixture's throwaway one (the real user's would
# be pwd's), so that nothing started here writes into root's.
HOME = os.environ.get("HOME", "/nonexistent")
PASSWORD = "s3cret pw;$x"

JOB_ADVICE = ("a job outside a login session finds the user's bus only while the user's session "
              "runs: keep it running with loginctl enable-linger, or set DBUS_SESSION_BUS_ADDRESS "
              "to the bus's address")
SU_HINT = ("; su and sudo -E keep the caller's {0}: run quorvel with the bus's user's own "
           "environment (sudo -u USER, su - USER), or unset {0}")
LOCKED = ("*** failed to read credential for '{}': the Secret Service keyring 'Login' is locked; "
          "unlock it and try again\n")

# What each kind of job gets from what starts it (cron: Debian's cron;
# systemd 252's managers, a unit's Environment= lines added).
CRON_ENV = {"HOME": HOME, "LOGNAME": "root", "PATH": "/usr/bin:/bin", "SHELL": "/bin/sh"}
SYSTEM_UNIT_ENV = {"HOME": HOME, "LOGNAME": "root", "USER": "root", "SHELL": "/bin/sh",
                   "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}
USER_UNIT_ENV = dict(SYSTEM_UNIT_ENV, XDG_RUNTIME_DIR="/run/user/0",
                     DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/0/bus")

results: list[tuple[bool, str]] = []


def check(ok: bool, what: str, detail: str = "") -> bool:
    results.append((ok, what))
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok and detail:
        print("      " + detail.replace("\n", "\n      "), flush=True)
    return ok


def run(argv: list[str], env: dict[str, str], stdin: str = "",
        timeout: float = RUN_TIMEOUT) -> tuple[int | None, str, str]:
    """Runs argv with exactly `env`; its output in files, since a daemon it
    starts could hold a pipe open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            status = subprocess.run(argv, env=env, input=stdin.encode(), stdout=out, stderr=err,
                                    timeout=timeout, cwd="/").returncode
        except subprocess.TimeoutExpired:
            status = None
        out.seek(0)
        err.seek(0)
        return status, out.read().decode(errors="replace"), err.read().decode(errors="replace")


def expect(what: str, got: tuple[int | None, str, str], status: int, stdout: str = "",
           stderr: str = "") -> bool:
    return check(got == (status, stdout, stderr), what,
                 f"expected {(status, stdout, stderr)!r}\n got      {got!r}")


def as_nobody(argv: list[str]) -> list[str]:
    return [SETPRIV, f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups",
            *argv]


def others() -> list[str]:
    """The processes of this PID namespace but this one (its first): each
    with its command line."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) != os.getpid():
            try:
                found.append(f"{entry.name}: "
                             + (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode())
            except OSError:
                pass  # ended meanwhile
    return found


# ---- inside the namespaces


def private_run_user() -> None:
    """A tmpfs over /run/user (over /run, where there is no /run/user), with
    root's runtime directory."""
    target = "/run/user" if os.path.isdir("/run/user") else "/run"
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", target], check=True)
    os.makedirs("/run/user", mode=0o755, exist_ok=True)
    os.mkdir("/run/user/0", 0o700)


def bind_bus(source: str, target: str = "/run/user/0/bus") -> None:
    """The fixture's bus, at the place a login session's has."""
    pathlib.Path(target).touch()
    subprocess.run(["mount", "--bind", source, target], check=True)


def fixture_bus() -> str:
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    assert address.startswith("unix:path="), address
    return address.removeprefix("unix:path=")


def quorvel_for_all(exe: str) -> str:
    """A copy of the program that any user may run."""
    os.mkdir("/run/user/bin", 0o755)
    shutil.copy(exe, "/run/user/bin/quorvel")
    os.chmod("/run/user/bin/quorvel", 0o755)
    return "/run/user/bin/quorvel"


def no_bus(exe: str, provider: str) -> None:
    """Before the bus is there: the message, and nothing started. With
    the fixture's X display too (KWallet's has one), where the library
    would have started a bus through X11."""
    env = dict(CRON_ENV)
    display = os.environ.get("DISPLAY")
    if display:
        env["DISPLAY"] = display
    message = ("Secret Service unavailable: no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS and "
               "XDG_RUNTIME_DIR are not set, and there is none at /run/user/0/bus, where the "
               f"session of user 0 keeps it; {JOB_ADVICE}")
    with_display = " (with a display)" if display else ""
    expect(f"{provider}: no bus{with_display}: password fails before its action",
           run([exe, "password", "svc"], env), 1, "", error_with_usage(message, PASSWORD_USAGE))
    expect(f"{provider}: no bus{with_display}: list fails before its action",
           run([exe, "list"], env), 1, "", error_with_usage(message, LIST_USAGE))
    # The library's own search ends in dbus-launch, run from PATH where a
    # display is set: a stand-in says whether anything asked for it.
    with tempfile.TemporaryDirectory() as tmp:
        marker = pathlib.Path(tmp, "started")
        launcher = pathlib.Path(tmp, "dbus-launch")
        launcher.write_text(f"#!/bin/sh\ntouch {shlex.quote(str(marker))}\nexit 1\n")
        launcher.chmod(0o755)
        autolaunch_env = dict(CRON_ENV, DISPLAY=display or ":0", PATH=f"{tmp}:/usr/bin:/bin")
        expect(f"{provider}: no bus, a display and dbus-launch on PATH: the same message",
               run([exe, "password", "svc"], autolaunch_env), 1, "",
               error_with_usage(message, PASSWORD_USAGE))
        check(not marker.exists(), f"{provider}: no bus: dbus-launch was not run")
    left = others()
    check(not left, f"{provider}: no bus: no process left running (no bus, no provider)",
          "\n".join(left))


def commands(exe: str, provider: str) -> None:
    env = CRON_ENV
    expect(f"{provider}: cron: set -y", run([exe, "set", "-y", "svc", "alice", PASSWORD], env),
           0, "", "stored 'svc' (account: alice)\n")
    expect(f"{provider}: cron: password", run([exe, "password", "svc"], env), 0, PASSWORD)
    expect(f"{provider}: cron: login", run([exe, "login", "svc"], env), 0, "alice")
    expect(f"{provider}: cron: list", run([exe, "list"], env), 0, "svc\n")
    expect(f"{provider}: cron: delete", run([exe, "delete", "svc"], env), 0)
    expect(f"{provider}: cron: password after delete", run([exe, "password", "svc"], env), 1, "",
           "*** did not find credentials for 'svc'\n")


def edit_gets_the_bus(exe: str, provider: str) -> None:
    """What `edit` starts reaches the bus that was found: its window
    program (a stand-in on PATH) gets the address."""
    with tempfile.TemporaryDirectory() as tmp:
        given = pathlib.Path(tmp, "given")
        for window in ("seahorse", "kwalletmanager5"):
            stand_in = pathlib.Path(tmp, window)
            target = shlex.quote(str(given))
            stand_in.write_text(f"#!/bin/sh\nprintf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" "
                                f">{target}.tmp && mv {target}.tmp {target}\n")
            stand_in.chmod(0o755)
        got = run([exe, "edit"], dict(CRON_ENV, PATH=f"{tmp}:/usr/bin:/bin"))
        deadline = time.monotonic() + 10
        while not given.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        address = given.read_text() if given.exists() else None
        check(got == (0, "", "") and address == "unix:path=/run/user/0/bus",
              f"{provider}: edit hands the bus it found to the window it starts",
              f"{got!r}, the window got {address!r}")


def documented_jobs(source: pathlib.Path) -> dict[str, str]:
    """docs/scripts.md's crontab block and unit files: file (or "crontab") to
    text."""
    text = (source / "docs" / "scripts.md").read_text()
    jobs = {}
    for lang, body in re.findall(r"^```(crontab|ini)\n(.*?)^```$", text, re.M | re.S):
        first = body.splitlines()[0]
        jobs["crontab" if lang == "crontab" else first.lstrip("# ").strip()] = body
    return jobs


def job_argv(exe: str, command: list[str], out: pathlib.Path) -> list[str]:
    """The job's `/bin/sh -c SCRIPT`, with quorvel the program under test
    and pg_dump a stand-in that keeps the password it was given."""
    assert command[:2] == ["/bin/sh", "-c"] and len(command) == 3, command
    stand_ins = (f"quorvel() {{ {shlex.quote(exe)} \"$@\"; }}; "
                 f"pg_dump() {{ printf '%s' \"$PGPASSWORD\" >{shlex.quote(str(out))}; }}; ")
    return ["/bin/sh", "-c", stand_ins + command[2]]


def unit_command(unit: str) -> tuple[list[str], dict[str, str]]:
    """A unit's ExecStart as systemd splits it ($$ a $), and its
    Environment= settings."""
    exec_start, env = None, {}
    for line in unit.splitlines():
        if line.startswith("ExecStart="):
            exec_start = shlex.split(line.removeprefix("ExecStart=").replace("$$", "$"))
        elif line.startswith("Environment="):
            for setting in shlex.split(line.removeprefix("Environment=")):
                name, _, value = setting.partition("=")
                env[name] = value
    assert exec_start, unit
    return exec_start, env


def docs_jobs(exe: str, source: pathlib.Path, provider: str) -> None:
    jobs = documented_jobs(source)
    check(set(jobs) >= {"crontab", "~/.config/systemd/user/db-backup.service",
                        "/etc/systemd/system/db-backup.service"},
          f"{provider}: docs/scripts.md shows the crontab line and both units", repr(list(jobs)))
    expect(f"{provider}: the job's credential is stored",
           run([exe, "set", "-y", "db.example.com", "backup", PASSWORD], CRON_ENV), 0, "",
           "stored 'db.example.com' (account: backup)\n")
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp, "given")
        line = next(l for l in jobs.get("crontab", "").splitlines()
                    if l.strip() and not l.startswith("#"))
        cron_command = line.split(None, 5)[5]
        runs = [("the crontab line", ["/bin/sh", "-c", cron_command], CRON_ENV)]
        for name, base in (("~/.config/systemd/user/db-backup.service", USER_UNIT_ENV),
                           ("/etc/systemd/system/db-backup.service", SYSTEM_UNIT_ENV)):
            if name in jobs:
                command, settings = unit_command(jobs[name])
                runs.append((name, command, dict(base, **settings)))
        for what, command, env in runs:
            out.unlink(missing_ok=True)
            got = run(job_argv(exe, command, out), env)
            given = out.read_text() if out.exists() else None
            check(got == (0, "", "") and given == PASSWORD,
                  f"{provider}: {what} runs and hands on the password",
                  f"{got!r}, handed on {given!r}")


def refused(exe: str) -> None:
    """Buses that are not the user's, shown to nobody."""
    exe = quorvel_for_all(exe)
    uid = NOBODY.pw_uid
    env = {"HOME": "/nonexistent", "LOGNAME": "nobody", "PATH": "/usr/bin:/bin",
           "SHELL": "/bin/sh"}
    prefix = "Secret Service unavailable: refused the D-Bus session bus at "
    home = f"/run/user/{uid}"
    os.mkdir(home, 0o700)
    os.chown(home, uid, NOBODY.pw_gid)
    # Root's socket in nobody's directory.
    bind_bus(fixture_bus(), f"{home}/bus")
    expect("refused: another user's socket",
           run(as_nobody([exe, "list"]), env), 1, "",
           error_with_usage(f"{prefix}{home}/bus: the socket belongs to user 0, and quorvel "
                            f"runs as user {uid}", LIST_USAGE))
    subprocess.run(["umount", f"{home}/bus"], check=True)
    os.unlink(f"{home}/bus")
    # Nobody's socket in a directory others can write to.
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(f"{home}/bus")
    os.chown(f"{home}/bus", uid, NOBODY.pw_gid)
    os.chmod(home, 0o777)
    expect("refused: a directory others can write to",
           run(as_nobody([exe, "list"]), env), 1, "",
           error_with_usage(f"{prefix}{home}/bus: other users can write to its directory {home}",
                            LIST_USAGE))
    # What su and sudo -E keep of root's: root's places, closed to nobody.
    for variable, value, shown in (
            ("XDG_RUNTIME_DIR", "/run/user/0", "/run/user/0/bus (XDG_RUNTIME_DIR)"),
            ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus",
             "/run/user/0/bus, which DBUS_SESSION_BUS_ADDRESS names")):
        expect(f"refused: the caller's {variable}, as su and sudo -E keep it",
               run(as_nobody([exe, "password", "svc"]), dict(env, **{variable: value})), 1, "",
               error_with_usage(f"{prefix}{shown}: user {uid}, who runs quorvel, has no access "
                                f"to it" + SU_HINT.format(variable), PASSWORD_USAGE))
    # A socket left behind by a bus that is gone.
    with socket.socket(socket.AF_UNIX) as s:
        s.bind("/run/user/0/stale")
    expect("a bus that is gone: the system's reason, and where",
           run([exe, "list"],
               dict(CRON_ENV, DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/0/stale")),
           1, "", error_with_usage("Secret Service unavailable: could not connect to the D-Bus "
                                   "session bus unix:path=/run/user/0/stale: Could not connect: "
                                   "Connection refused", LIST_USAGE))
    # Set-user-ID (here to nobody, started by root): no search at all.
    shutil.copy(exe, "/run/user/bin/quorvel-setuid")
    os.chown("/run/user/bin/quorvel-setuid", uid, NOBODY.pw_gid)
    os.chmod("/run/user/bin/quorvel-setuid", 0o4755)
    expect("set-user-ID: no bus is looked for",
           run(["/run/user/bin/quorvel-setuid", "list"], CRON_ENV), 1, "",
           error_with_usage("Secret Service unavailable: no D-Bus session bus: "
                            "DBUS_SESSION_BUS_ADDRESS is not set, and a program started "
                            "set-user-ID or set-group-ID looks for none elsewhere; set "
                            "DBUS_SESSION_BUS_ADDRESS", LIST_USAGE))
    # And root shown nobody's bus, as sudo -E would show root the caller's.
    os.chmod(home, 0o700)
    expect("refused: root given another user's bus address",
           run([exe, "password", "svc"],
               dict(CRON_ENV, DBUS_SESSION_BUS_ADDRESS=f"unix:path={home}/bus")),
           1, "", error_with_usage(f"{prefix}{home}/bus, which DBUS_SESSION_BUS_ADDRESS names: the "
                                   f"socket belongs to user {uid}, and quorvel runs as user 0"
                                   + SU_HINT.format("DBUS_SESSION_BUS_ADDRESS"), PASSWORD_USAGE))


def switched_user(exe: str) -> None:
    """su, runuser and sudo as they are here, from root's login session
    (its bus address and runtime directory set) to nobody, whose own
    session runs a bus and an unlocked GNOME Keyring."""
    exe = quorvel_for_all(exe)
    uid, gid = NOBODY.pw_uid, NOBODY.pw_gid
    runtime, home = f"/run/user/{uid}", "/run/user/home-nobody"
    for path in (runtime, home):
        os.mkdir(path, 0o700)
        os.chown(path, uid, gid)
    session = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": runtime,
               "DBUS_SESSION_BUS_ADDRESS": f"unix:path={runtime}/bus"}
    got = run(as_nobody(["dbus-daemon", "--session", f"--address=unix:path={runtime}/bus",
                         "--fork", "--nopidfile"]), session)
    got2 = run(as_nobody(["gnome-keyring-daemon", "--unlock", "--components=secrets",
                          "--daemonize"]), session, stdin="throwaway-test-password")
    if not check(got[0] == 0 and got2[0] == 0, "su: nobody's session has a bus and a keyring",
                 f"{got!r} {got2!r}"):
        return
    root = dict(CRON_ENV, XDG_RUNTIME_DIR="/run/user/0",
                DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/0/bus")

    def switched(argv: list[str]) -> tuple[int | None, str, str]:
        # Without the warning that nobody's home (/nonexistent) is not there.
        status, out, err = run(argv, root)
        kept = [line for line in err.splitlines(keepends=True)
                if "warning: cannot change directory to" not in line]
        return status, out, "".join(kept)

    def shell(command: str) -> str:
        return " ".join(shlex.quote(w) for w in [exe, *command.split()])

    expect("su - nobody -c: set -y", switched([SU, "-", "nobody", "-s", "/bin/sh", "-c",
                                               shell("set -y svc alice pw")]),
           0, "", "stored 'svc' (account: alice)\n")
    expect("su - nobody -c: password",
           switched([SU, "-", "nobody", "-s", "/bin/sh", "-c", shell("password svc")]), 0, "pw")
    expect("runuser -l nobody -c: password",
           switched([RUNUSER, "-l", "nobody", "-s", "/bin/sh", "-c", shell("password svc")]),
           0, "pw")
    # sudo -u resets the environment (sudo is not installed here): what it
    # keeps by default, and its secure_path.
    sudo_env = {"HOME": "/nonexistent", "LOGNAME": "nobody", "USER": "nobody",
                "SHELL": "/usr/sbin/nologin", "MAIL": "/var/mail/nobody",
                "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}
    expect("sudo -u nobody (its reset environment): password",
           run(as_nobody([exe, "password", "svc"]), sudo_env), 0, "pw")
    refusal = error_with_usage(
        "Secret Service unavailable: refused the D-Bus session bus at /run/user/0/bus, which "
        f"DBUS_SESSION_BUS_ADDRESS names: user {uid}, who runs quorvel, has no access to it"
        + SU_HINT.format("DBUS_SESSION_BUS_ADDRESS"), PASSWORD_USAGE)
    expect("su nobody -c (root's environment kept): refused, named",
           switched([SU, "nobody", "-s", "/bin/sh", "-c", shell("password svc")]), 1, "",
           refusal)
    expect("runuser -u nobody (root's environment kept): refused, named",
           switched([RUNUSER, "-u", "nobody", "--", exe, "password", "svc"]), 1, "", refusal)


def locked_and_activated(exe: str) -> None:
    service = os.environ["QUORVEL_TEST_LOCKED_SERVICE"]
    bind_bus(fixture_bus())
    started = time.monotonic()
    expect("locked: password fails at once with the lock's message",
           run([exe, "password", service], CRON_ENV), 1, "", LOCKED.format(service))
    print(f"#     in {time.monotonic() - started:.1f} s", flush=True)
    expect("locked: set -y refuses to write blindly",
           run([exe, "set", "-y", "new", "a", "p"], CRON_ENV), 1, "",
           error_with_usage("could not determine whether a credential for 'new' already exists, "
                            "refusing to risk an unconfirmed overwrite: "
                            + LOCKED.format("new")[4:-1], SET_USAGE))
    subprocess.run(["umount", "/run/user/0/bus"], check=True)
    os.unlink("/run/user/0/bus")

    # The user's bus as dbus-user-session's is: the standard session
    # configuration, which starts GNOME Keyring for the Secret Service's name,
    # in the user's environment; the user's keyring, where a login session
    # keeps it, is the fixture's, locked.
    keyrings = pathlib.Path(HOME, ".local", "share", "keyrings")
    shutil.copytree(pathlib.Path(os.environ["XDG_DATA_HOME"], "keyrings"), keyrings)
    session = dict(CRON_ENV, XDG_RUNTIME_DIR="/run/user/0")
    got = run(["dbus-daemon", "--session", "--address=unix:path=/run/user/0/bus", "--fork",
               "--nopidfile"], session)
    if not check(got[0] == 0, "activation: the user's bus starts", repr(got)):
        return
    expect("activation: the first call starts the keyring, which stays locked",
           run([exe, "password", service], CRON_ENV), 1, "", LOCKED.format(service))
    daemons = [p for p in others() if "gnome-keyring-daemon" in p]
    check(len(daemons) == 1, "activation: the bus started GNOME Keyring", "\n".join(others()))
    # An SSH session: its bus and runtime directory, the password typed.
    ssh = dict(CRON_ENV, XDG_RUNTIME_DIR="/run/user/0",
               DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/0/bus")
    got = run(["gnome-keyring-daemon", "--replace", "--unlock", "--components=secrets",
               "--daemonize"], ssh,
              stdin="throwaway-test-password")
    check(got[0] == 0, "ssh: the keyring is unlocked with its password", repr(got))
    expect("ssh: then the job reads the credential", run([exe, "password", service], CRON_ENV),
           0, "hidden")


def inside(args: argparse.Namespace) -> int:
    private_run_user()
    if args.inside == "locked":
        locked_and_activated(args.exe)
    elif args.inside == "su":
        switched_user(args.exe)
    else:
        no_bus(args.exe, args.inside)
        bind_bus(fixture_bus())
        commands(args.exe, args.inside)
        edit_gets_the_bus(args.exe, args.inside)
        docs_jobs(args.exe, pathlib.Path(args.source), args.inside)
        if args.inside == "gnome-keyring":
            refused(args.exe)
    failed = sum(1 for ok, _ in results if not ok)
    return 1 if failed or not results else 0


# ---- outside


SCENARIOS = [
    ("gnome-keyring", [str(KEYRING / "with-keyring")]),
    ("kwallet", [str(KEYRING / "with-kwallet")]),
    ("locked", [str(KEYRING / "with-keyring"), "--locked"]),
    ("su", []),
]


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", required=True)
    p.add_argument("--source", default=str(HERE.parents[1]))
    p.add_argument("--inside", help=argparse.SUPPRESS)
    args = p.parse_args()
    args.exe = str(pathlib.Path(args.exe).resolve())
    if args.inside:
        return inside(args)

    if os.geteuid() != 0:
        print("skip - a private mount namespace and another user id need root")
        return 77
    namespace = ["unshare", "--mount", "--pid", "--fork", "--mount-proc", "--kill-child"]
    probe = subprocess.run([*namespace, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"skip - no private mount and PID namespace here: {probe.stderr.strip()}")
        return 77
    passed = failed = 0
    for name, fixture in SCENARIOS:
        started = time.monotonic()
        with tempfile.TemporaryFile() as log:
            wrap = [*fixture, "--"] if fixture else []
            proc = subprocess.run([*wrap, *namespace, sys.executable, __file__,
                                   "--exe", args.exe, "--source", args.source, "--inside", name],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  timeout=240)
            log.seek(0)
            text = log.read().decode(errors="replace")
        print(f"# {name} ({time.monotonic() - started:.1f} s)")
        print(text, end="")
        passed += text.count("\nok    ") + text.startswith("ok    ")
        failed += text.count("\nFAIL  ") + text.startswith("FAIL  ")
        if proc.returncode != 0 and "FAIL  " not in text:
            failed += 1
            print(f"FAIL  {name}: status {proc.returncode}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

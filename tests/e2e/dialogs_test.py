#!/usr/bin/python3
"""The native quorvel with the providers' own locks and dialogs: KeePassXC
as it comes and as people set it up, GNOME Keyring's unlock dialog, and
KWallet's closed wallets and its password dialog. Each scenario runs in a
fresh tests/keyring/with-keepassxc (with its own settings), with-keyring
--desktop or with-kwallet, and checks what a script sees (it returns at once,
saying what is locked) and what a person at the desktop sees (one line saying
what the program waits for, the provider's own dialog, answered here with
xdotool).

  dialogs_test.py --exe build/linux/quorvel [-k SUBSTRING]

A script run is one whose standard error is a file; a person's has it on a
terminal (a pseudo-terminal here) with DISPLAY set, as the fixture's Xvfb
gives. The last line is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import os
import pathlib
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
from typing import Callable

from program_texts import SET_USAGE, error_with_usage

HERE = pathlib.Path(__file__).resolve().parent
KEEPASSXC = HERE.parent / "keyring" / "with-keepassxc"
GNOME_KEYRING = HERE.parent / "keyring" / "with-keyring"
KWALLET = HERE.parent / "keyring" / "with-kwallet"

# A script's run "returns at once" within this many seconds: no dialog waited for.
AT_ONCE = 5.0
# KeePassXC's dialogs, by window name.
UNLOCK_DIALOG = "Unlock Database"
ACCESS_DIALOG = "Access Request"
# KWallet's password dialog, which opens a wallet.
KWALLET_DIALOG = "KDE Wallet Service"
# GNOME Keyring's, for the keyring of with-keyring.
KEYRING_DIALOG = "Unlock Login Keyring"
KEYRING_PASSWORD = "throwaway-test-password"

PROVIDER = "in the dialog of the Secret Service provider"
LOCKED = "the Secret Service keyring 'test' is locked; unlock it and try again"
ACCESS = ("the Secret Service provider has not confirmed this program's access to the item; run "
          "the command from a terminal of the desktop session to confirm it in the provider's "
          "dialog, or let the provider give access without asking (KeePassXC: Settings, Secret "
          "Service Integration, \"Confirm when passwords are retrieved by clients\")")
NO_KEYRING = ("the Secret Service offers no keyring; create one in the provider (KWallet: a new "
              "wallet in KWalletManager), or expose one to the Secret Service (KeePassXC: "
              "Database Settings, Secret Service Integration)")


class Failed(Exception):
    pass


class Inside:
    """Runs programs inside the fixture and checks them."""

    def __init__(self, exe: pathlib.Path):
        self.exe = exe

    def env(self, person: bool) -> dict[str, str]:
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        if not person:
            # A graphical session is there, but no one at a terminal.
            assert env.get("DISPLAY")
        return env

    def run(self, *args: str, stdin: str = "", env: dict[str, str] | None = None
            ) -> tuple[int, str, str, float]:
        """A script's run: standard error a file."""
        started = time.monotonic()
        with tempfile.TemporaryFile() as err:
            proc = subprocess.run([str(self.exe), *args], input=stdin.encode(),
                                  stdout=subprocess.PIPE, stderr=err,
                                  env=env or self.env(False), timeout=60)
            err.seek(0)
            return (proc.returncode, proc.stdout.decode(), err.read().decode(),
                    time.monotonic() - started)

    def expect(self, args: list[str], status: int, stdout: str, stderr: str,
               at_once: bool = True, stdin: str = "") -> None:
        got = self.run(*args, stdin=stdin)
        if got[:3] != (status, stdout, stderr):
            raise Failed(f"quorvel {args}: expected {(status, stdout, stderr)!r}, got {got[:3]!r}")
        if at_once and got[3] > AT_ONCE:
            raise Failed(f"quorvel {args} took {got[3]:.1f} s: it waited")

    def person(self, args: list[str], answers: list[tuple[str, Callable[[], None]]]
               ) -> tuple[int, str, str]:
        """A person's run: standard error on a terminal. Each answer waits for
        a line on it that starts with its text, then acts."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([str(self.exe), *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave, env=self.env(True))
        os.close(slave)
        seen = b""
        try:
            for text, act in answers:
                deadline = time.monotonic() + 30
                while text.encode() not in seen:
                    left = deadline - time.monotonic()
                    if left <= 0 or proc.poll() is not None and not select.select(
                            [master], [], [], 0)[0]:
                        raise Failed(f"quorvel {args}: no {text!r} on the terminal; it shows "
                                     f"{seen.decode(errors='replace')!r}")
                    if select.select([master], [], [], min(left, 0.5))[0]:
                        try:
                            seen += os.read(master, 4096)
                        except OSError:
                            pass
                act()
            out, _ = proc.communicate(timeout=60)
            while select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            return proc.returncode, out.decode(), seen.decode().replace("\r\n", "\n")
        finally:
            if proc.poll() is None:
                proc.kill()
            os.close(master)

    # ---- KeePassXC

    @staticmethod
    def busctl(*args: str) -> str:
        return subprocess.run(["busctl", "--user", *args], capture_output=True, text=True,
                              timeout=10, check=True).stdout

    def locked(self) -> bool:
        return self.busctl("get-property", "org.freedesktop.secrets",
                           "/org/freedesktop/secrets/collection/test",
                           "org.freedesktop.Secret.Collection", "Locked").split()[-1] == "true"

    def lock(self) -> None:
        self.busctl("call", "org.keepassxc.KeePassXC.MainWindow", "/keepassxc",
                    "org.keepassxc.KeePassXC.MainWindow", "lockAllDatabases")
        for _ in range(100):
            if self.locked():
                return
            time.sleep(0.05)
        raise Failed("the database did not lock")

    @staticmethod
    def windows(name: str) -> list[str]:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True, timeout=10)
        return found.stdout.split()

    def answer(self, name: str, *keys: str, text: str = "") -> Callable[[], None]:
        """Answers the provider's dialog `name`, as a person would: types
        `text`, then presses `keys`."""
        def act() -> None:
            for _ in range(100):
                found = self.windows(name)
                if found:
                    break
                time.sleep(0.1)
            else:
                raise Failed(f"no dialog {name!r} on the screen")
            window = found[0]
            subprocess.run(["xdotool", "windowactivate", "--sync", window], timeout=10)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10, check=True)
            time.sleep(0.3)  # the dialog takes its keyboard focus a moment after it shows
            if text:
                subprocess.run(["xdotool", "type", "--delay", "20", text], timeout=30, check=True)
            if keys:
                subprocess.run(["xdotool", "key", *keys], timeout=10, check=True)
        return act

    def no_dialog_left(self) -> None:
        # GNOME Keyring's prompter takes its window down a moment after it
        # has answered.
        deadline = time.monotonic() + 3
        for name in (UNLOCK_DIALOG, ACCESS_DIALOG, KEYRING_DIALOG, KWALLET_DIALOG):
            while self.windows(name):
                if time.monotonic() > deadline:
                    raise Failed(f"the provider's dialog {name!r} is still on the screen")
                time.sleep(0.1)


# ---------------------------------------------------------------- scenarios
# Each: (name, fixture and its options, steps inside).

def script_locked(q: Inside) -> None:
    """KeePassXC as it comes (it would make a search wait for its unlock
    dialog), the database locked: every command of a script fails at once."""
    q.expect(["set", "svc", "alice", "pw"], 0, "", "stored 'svc' (account: alice)\n",
             at_once=False)
    q.lock()
    read = f"*** failed to read credential for 'svc': {LOCKED}\n"
    q.expect(["password", "svc"], 1, "", read)
    q.expect(["login", "svc"], 1, "", read)
    q.expect(["password", "missing"], 1, "", f"*** failed to read credential for 'missing': {LOCKED}\n")
    q.expect(["list"], 1, "", f"*** failed to enumerate credentials: {LOCKED}\n")
    q.expect(["delete", "svc"], 1, "", f"*** failed to delete credential for 'svc': {LOCKED}\n")
    q.expect(["set", "-y", "new", "a", "p"], 1, "",
             "Error: could not determine whether a credential for 'new' already exists, refusing "
             f"to risk an unconfirmed overwrite: failed to read credential for 'new': {LOCKED}\n"
             "Usage:\n  quorvel set <service> [<account>] <password> [flags]\n\nFlags:\n"
             "  -h, --help   help for set\n  -y, --yes    Skip confirmation when overwriting\n\n")
    q.no_dialog_left()
    # No terminal, or no graphical session: no one to answer either.
    env = q.env(True)
    env.pop("DISPLAY")
    master, slave = pty.openpty()
    proc = subprocess.run([str(q.exe), "password", "svc"], stdout=subprocess.PIPE, stderr=slave,
                          env=env, timeout=60)
    os.close(slave)
    err = os.read(master, 4096).decode().replace("\r\n", "\n")
    os.close(master)
    if (proc.returncode, err) != (1, read):
        raise Failed(f"without DISPLAY on a terminal: {proc.returncode} {err!r}")


def person_unlocks(q: Inside) -> None:
    """A person at the desktop unlocks the database in KeePassXC's dialog,
    then lets the program at the item (KeePassXC asks by default)."""
    q.expect(["set", "svc", "alice", "pw"], 0, "", "stored 'svc' (account: alice)\n",
             at_once=False)
    q.lock()
    status, out, err = q.person(["password", "svc"], [
        ("waiting for the Secret Service keyring 'test' to be unlocked",
         q.answer(UNLOCK_DIALOG, "Return", text=os.environ["QUORVEL_TEST_KEEPASSXC_PASSWORD"])),
        ("waiting for this program's access to the item to be confirmed",
         q.answer(ACCESS_DIALOG, "Return")),
    ])
    want = (0, "pw", f"waiting for the Secret Service keyring 'test' to be unlocked {PROVIDER}\n"
            f"waiting for this program's access to the item to be confirmed {PROVIDER}\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()


def person_dismisses(q: Inside) -> None:
    """A dismissed dialog: a clear failure, and nothing changed."""
    q.expect(["set", "svc", "alice", "pw"], 0, "", "stored 'svc' (account: alice)\n",
             at_once=False)
    q.lock()
    status, out, err = q.person(["set", "-y", "svc", "bob", "new"], [
        ("waiting for the Secret Service keyring 'test'", q.answer(UNLOCK_DIALOG, "Escape")),
    ])
    want = (1, "", f"waiting for the Secret Service keyring 'test' to be unlocked {PROVIDER}\n"
            "Error: could not determine whether a credential for 'svc' already exists, refusing "
            "to risk an unconfirmed overwrite: failed to read credential for 'svc': the Secret "
            "Service keyring 'test' was not unlocked: the dialog was dismissed\n")
    if (status, out) != want[:2] or not err.startswith(want[2]):
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()
    # Unlocked again (as the person would, later), the credential is the old one.
    status, out, err = q.person(["password", "svc"], [
        ("waiting for the Secret Service keyring 'test' to be unlocked",
         q.answer(UNLOCK_DIALOG, "Return", text=os.environ["QUORVEL_TEST_KEEPASSXC_PASSWORD"])),
        ("waiting for this program's access", q.answer(ACCESS_DIALOG, "Return")),
    ])
    if (status, out) != (0, "pw"):
        raise Failed(f"afterwards: {(status, out, err)!r}")


def script_access(q: Inside) -> None:
    """KeePassXC as it comes, unlocked: it keeps each item from a program
    until a person confirms. A script is told so at once; the names and
    accounts, which KeePassXC shows every program, are read without it, and
    so is whether set would replace a credential."""
    q.expect(["set", "svc", "alice", "pw"], 0, "", "stored 'svc' (account: alice)\n",
             at_once=False)
    q.expect(["password", "svc"], 1, "", f"*** failed to read credential for 'svc': {ACCESS}\n")
    q.expect(["login", "svc"], 0, "alice", "")
    q.expect(["delete", "svc"], 1, "", f"*** failed to delete credential for 'svc': {ACCESS}\n")
    q.expect(["list"], 0, "svc\n", "")
    q.expect(["set", "svc", "bob", "new"], 0, "",
             "credential for 'svc' already exists. Overwrite? [y/N] aborted\n")
    q.expect(["password", "missing"], 1, "", "*** did not find credentials for 'missing'\n")
    q.no_dialog_left()
    status, out, err = q.person(["delete", "svc"], [
        ("waiting for this program's access", q.answer(ACCESS_DIALOG, "Escape")),
    ])
    want = (1, "", f"waiting for this program's access to the item to be confirmed {PROVIDER}\n"
            "*** failed to delete credential for 'svc': this program's access to the item was "
            "not confirmed: the dialog was dismissed\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")


def recycle_bin(q: Inside) -> None:
    """KeePassXC keeps replaced and removed items in its Recycle Bin (the
    README says so): what a person must know when a secret must be gone."""
    def saved(want: list[str]) -> list[str]:
        """The database file's entries, once they are `want` (or 5 s on):
        KeePassXC saves a moment after each change, and was seen to leave
        out of the file one that arrived while it saved the one before."""
        listed: list[str] = []
        for _ in range(50):
            listed = sorted(subprocess.run(
                ["keepassxc-cli", "ls", "-R", "-f", os.environ["QUORVEL_TEST_KEEPASSXC_DB"]],
                input=os.environ["QUORVEL_TEST_KEEPASSXC_PASSWORD"] + "\n", capture_output=True,
                text=True, timeout=30).stdout.split("\n")[:-1])
            if listed == want:
                break
            time.sleep(0.1)
        return listed

    q.expect(["set", "svc", "alice", "pw"], 0, "", "stored 'svc' (account: alice)\n",
             at_once=False)
    q.expect(["set", "-y", "svc", "bob", "pw2"], 0, "", "stored 'svc' (account: bob)\n",
             at_once=False)
    want = ["Recycle Bin/", "Recycle Bin/quorvel: svc (account: alice)",
            "quorvel: svc (account: bob)"]
    if (listed := saved(want)) != want:
        raise Failed(f"after the replacement, the database holds {listed!r}")
    q.expect(["delete", "svc"], 0, "", "", at_once=False)
    q.expect(["list"], 0, "", "")
    want = ["Recycle Bin/", "Recycle Bin/quorvel: svc (account: alice)",
            "Recycle Bin/quorvel: svc (account: bob)"]
    if (listed := saved(want)) != want:
        raise Failed(f"the database holds {listed!r}")


def defaults_no_extra_dialog(q: Inside) -> None:
    """KeePassXC as it comes confirms a program's reads: set does not read
    back what it wrote there, so a person who stores a credential sees no
    dialog for it, and the run does not wait for one."""
    started = time.monotonic()
    status, out, err = q.person(["set", "svc", "alice", "pw"], [])
    if (status, out, err) != (0, "", "stored 'svc' (account: alice)\n"):
        raise Failed(f"set: {(status, out, err)!r}")
    if time.monotonic() - started > AT_ONCE:
        raise Failed(f"set took {time.monotonic() - started:.1f} s: it waited")
    q.no_dialog_left()


def no_collection(q: Inside) -> None:
    """No group exposed: no keyring is offered, for list as well."""
    q.expect(["list"], 1, "", f"*** failed to enumerate credentials: {NO_KEYRING}\n")
    q.expect(["password", "svc"], 1, "", f"*** failed to read credential for 'svc': {NO_KEYRING}\n")
    q.expect(["delete", "svc"], 1, "", f"*** failed to delete credential for 'svc': {NO_KEYRING}\n")
    status, out, err, _ = q.run("set", "svc", "a", "p")
    if (status, out) != (1, "") or NO_KEYRING not in err:
        raise Failed(f"set: {(status, out, err)!r}")


def edit(q: Inside) -> None:
    """edit shows KeePassXC's own window when KeePassXC is the provider: it
    starts `keepassxc` from PATH, with no arguments (a second KeePassXC hands
    over to the running one, which shows its window), and does not wait."""
    real = shutil.which("keepassxc")
    with tempfile.TemporaryDirectory() as shim:
        record = pathlib.Path(shim) / "started"
        program = pathlib.Path(shim) / "keepassxc"
        # Records how it was started, then is the real KeePassXC.
        program.write_text(f'#!/bin/sh\nprintf "%s\\n" "$#" "$@" > "{record}.tmp"\n'
                           f'mv "{record}.tmp" "{record}"\nexec "{real}" "$@"\n')
        program.chmod(0o755)
        env = q.env(False)
        env["PATH"] = f"{shim}:{env['PATH']}"
        status, out, err, took = q.run("edit", env=env)
        if (status, out, err) != (0, "", "") or took > AT_ONCE:
            raise Failed(f"edit: {(status, out, err)!r} after {took:.1f} s")
        deadline = time.monotonic() + AT_ONCE
        while not record.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        if not record.exists():
            raise Failed("edit returned, but keepassxc was never started")
        started = record.read_text().splitlines()
        if started != ["0"]:
            raise Failed(f"edit started keepassxc with arguments: {started!r}")
    env = q.env(False)
    env["PATH"] = "/nonexistent"
    status, out, err, _ = q.run("edit", env=env)
    want = (1, "", "*** could not open the keyring window: keepassxc, which provides the Secret "
            "Service here, was not found on PATH; open KeePassXC from the desktop\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")


def keyring_person_unlocks(q: Inside) -> None:
    """GNOME Keyring, its keyring locked: a person types the keyring's
    password into GNOME Keyring's own dialog, and the read goes on."""
    service = os.environ["QUORVEL_TEST_LOCKED_SERVICE"]
    status, out, err = q.person(["password", service], [
        ("waiting for the Secret Service keyring 'Login' to be unlocked",
         q.answer(KEYRING_DIALOG, "Return", text=KEYRING_PASSWORD)),
    ])
    want = (0, "hidden",
            f"waiting for the Secret Service keyring 'Login' to be unlocked {PROVIDER}\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()
    # Unlocked now, for scripts as well.
    q.expect(["login", service], 0, "someone", "")


def keyring_person_dismisses(q: Inside) -> None:
    """GNOME Keyring's dialog dismissed: a clear failure, nothing changed,
    the keyring still locked, and a script on the desktop is not kept
    waiting on a dialog."""
    service = os.environ["QUORVEL_TEST_LOCKED_SERVICE"]
    status, out, err = q.person(["delete", service], [
        ("waiting for the Secret Service keyring 'Login'", q.answer(KEYRING_DIALOG, "Escape")),
    ])
    want = (1, "", f"waiting for the Secret Service keyring 'Login' to be unlocked {PROVIDER}\n"
            f"*** failed to delete credential for '{service}': the Secret Service keyring "
            "'Login' was not unlocked: the dialog was dismissed\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()
    locked = ("the Secret Service keyring 'Login' is locked; unlock it and try again")
    q.expect(["password", service], 1, "",
             f"*** failed to read credential for '{service}': {locked}\n")
    q.no_dialog_left()


def wallet_locked(name: str) -> str:
    return f"the Secret Service keyring '{name}' is locked; unlock it and try again"


def kwallet_script_closed(q: Inside) -> None:
    """KWallet, the wallet closed: every command of a script fails at once,
    saying so, and no dialog is left on the screen."""
    locked = wallet_locked("kdewallet")
    q.expect(["password", "svc"], 1, "", f"*** failed to read credential for 'svc': {locked}\n")
    q.expect(["login", "svc"], 1, "", f"*** failed to read credential for 'svc': {locked}\n")
    q.expect(["list"], 1, "", f"*** failed to enumerate credentials: {locked}\n")
    q.expect(["delete", "svc"], 1, "", f"*** failed to delete credential for 'svc': {locked}\n")
    q.expect(["set", "-y", "svc", "a", "p"], 1, "", error_with_usage(
        "could not determine whether a credential for 'svc' already exists, refusing "
        f"to risk an unconfirmed overwrite: failed to read credential for 'svc': {locked}",
        SET_USAGE))
    q.no_dialog_left()


def kwallet_person_opens(q: Inside) -> None:
    """KWallet, the wallet closed: a person types the wallet's password into
    KWallet's dialog while quorvel waits, and the command goes on."""
    status, out, err = q.person(["set", "svc", "alice", "pw"], [
        ("waiting for the Secret Service keyring 'kdewallet' to be unlocked",
         q.answer(KWALLET_DIALOG, "Return", text=os.environ["QUORVEL_TEST_KWALLET_PASSWORD"])),
    ])
    want = (0, "", f"waiting for the Secret Service keyring 'kdewallet' to be unlocked {PROVIDER}\n"
            "stored 'svc' (account: alice)\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()
    # Open now, for scripts as well.
    q.expect(["password", "svc"], 0, "pw", "")


def kwallet_person_cancels(q: Inside) -> None:
    """KWallet's dialog cancelled: a clear failure, nothing changed, the
    wallet still closed."""
    status, out, err = q.person(["password", "svc"], [
        ("waiting for the Secret Service keyring 'kdewallet'", q.answer(KWALLET_DIALOG, "Escape")),
    ])
    want = (1, "", f"waiting for the Secret Service keyring 'kdewallet' to be unlocked {PROVIDER}\n"
            "*** failed to read credential for 'svc': the Secret Service keyring 'kdewallet' was "
            "not unlocked: the dialog was dismissed\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()
    locked = wallet_locked("kdewallet")
    q.expect(["list"], 1, "", f"*** failed to enumerate credentials: {locked}\n")


def kwallet_left_dialog(q: Inside) -> None:
    """After Prompt.Dismiss KWallet leaves its password dialog on the screen
    (quorvel dismisses a prompt whose wait ran out; here another client
    does), and the next request to open the wallet is shown that same
    dialog: a person who answers it lets quorvel go on. quorvel withdraws
    its own request when it stops waiting; the window is KWallet's, which
    quorvel cannot take down."""
    collection = "/org/freedesktop/secrets/collection/kdewallet"
    reply = q.busctl("call", "org.freedesktop.secrets", "/org/freedesktop/secrets",
                     "org.freedesktop.Secret.Service", "Unlock", "ao", "1", collection)
    prompt = reply.split('"')[-2]
    q.busctl("call", "org.freedesktop.secrets", prompt, "org.freedesktop.Secret.Prompt",
             "Prompt", "s", "")
    for _ in range(100):
        if q.windows(KWALLET_DIALOG):
            break
        time.sleep(0.1)
    q.busctl("call", "org.freedesktop.secrets", prompt, "org.freedesktop.Secret.Prompt",
             "Dismiss")
    time.sleep(1)
    if not q.windows(KWALLET_DIALOG):
        raise Failed("KWallet took its dialog down after Dismiss: the README says otherwise")
    status, out, err = q.person(["set", "svc", "alice", "pw"], [
        ("waiting for the Secret Service keyring 'kdewallet' to be unlocked",
         q.answer(KWALLET_DIALOG, "Return", text=os.environ["QUORVEL_TEST_KWALLET_PASSWORD"])),
    ])
    want = (0, "", f"waiting for the Secret Service keyring 'kdewallet' to be unlocked {PROVIDER}\n"
            "stored 'svc' (account: alice)\n")
    if (status, out, err) != want:
        raise Failed(f"expected {want!r}, got {(status, out, err)!r}")
    q.no_dialog_left()


def kwallet_no_wallet(q: Inside) -> None:
    """KWallet with no wallet at all: no keyring is offered, and the message
    says how KWallet makes one."""
    no_collection(q)


def kwallet_second_closed(q: Inside) -> None:
    """KWallet with a second wallet, closed, beside the open default one:
    every command stops on it, as designed ("not found" is never a hidden
    lock), reads and writes alike."""
    locked = wallet_locked("other")
    q.expect(["list"], 1, "", f"*** failed to enumerate credentials: {locked}\n")
    q.expect(["password", "svc"], 1, "", f"*** failed to read credential for 'svc': {locked}\n")
    q.expect(["set", "svc", "a", "p"], 1, "", error_with_usage(
        "could not determine whether a credential for 'svc' already exists, refusing "
        f"to risk an unconfirmed overwrite: failed to read credential for 'svc': {locked}",
        SET_USAGE))
    q.no_dialog_left()


KEEPASSXC_DEFAULTS = [str(KEEPASSXC), "--defaults"]
LOCKED_KEYRING_ON_A_DESKTOP = [str(GNOME_KEYRING), "--locked", "--desktop"]

SCENARIOS: list[tuple[str, list[str], Callable[[Inside], None]]] = [
    ("keepassxc: a script with the database locked returns at once", KEEPASSXC_DEFAULTS,
     script_locked),
    ("keepassxc: a person unlocks the database and confirms access", KEEPASSXC_DEFAULTS,
     person_unlocks),
    ("keepassxc: a person dismisses the unlock dialog", KEEPASSXC_DEFAULTS, person_dismisses),
    ("keepassxc: a script without confirmed access returns at once", KEEPASSXC_DEFAULTS,
     script_access),
    ("keepassxc: replaced and removed items go to the Recycle Bin", [str(KEEPASSXC)],
     recycle_bin),
    ("keepassxc: set with the defaults shows no dialog", KEEPASSXC_DEFAULTS,
     defaults_no_extra_dialog),
    ("keepassxc: no group exposed", [str(KEEPASSXC), "--no-collection"], no_collection),
    ("keepassxc: edit opens KeePassXC", [str(KEEPASSXC)], edit),
    ("gnome-keyring: a person unlocks the keyring", LOCKED_KEYRING_ON_A_DESKTOP,
     keyring_person_unlocks),
    ("gnome-keyring: a person dismisses the unlock dialog", LOCKED_KEYRING_ON_A_DESKTOP,
     keyring_person_dismisses),
    ("kwallet: a script with the wallet closed returns at once", [str(KWALLET), "--locked"],
     kwallet_script_closed),
    ("kwallet: started by the bus, its wallet closed", [str(KWALLET), "--activate"],
     kwallet_script_closed),
    ("kwallet: a person opens the wallet in its dialog", [str(KWALLET), "--locked"],
     kwallet_person_opens),
    ("kwallet: a person cancels the wallet's dialog", [str(KWALLET), "--locked"],
     kwallet_person_cancels),
    ("kwallet: the dialog left after a dismissal answers the next run", [str(KWALLET), "--locked"],
     kwallet_left_dialog),
    ("kwallet: no wallet", [str(KWALLET), "--no-wallet"], kwallet_no_wallet),
    ("kwallet: a second wallet, closed", [str(KWALLET), "--second"], kwallet_second_closed),
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", type=pathlib.Path, required=True)
    parser.add_argument("-k", action="append", default=[])
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    exe = opts.exe.resolve()
    if opts.inside is not None:
        name, _, scenario = next(s for s in SCENARIOS if s[0] == opts.inside)
        try:
            scenario(Inside(exe))
        except (Failed, subprocess.SubprocessError, OSError) as e:
            print(f"  {e}")
            return 1
        return 0

    passed = failed = 0
    for name, fixture, _ in SCENARIOS:
        if opts.k and not any(k in name for k in opts.k):
            continue
        started = time.monotonic()
        run = subprocess.run([*fixture, "--", sys.executable, __file__,
                              "--exe", str(exe), "--inside", name],
                             capture_output=True, text=True, timeout=600)
        took = time.monotonic() - started
        if run.returncode == 0:
            passed += 1
            print(f"ok   {name}  ({took:.1f} s)")
        else:
            failed += 1
            print(f"FAIL {name}  (status {run.returncode}, {took:.1f} s)")
            print(run.stdout + run.stderr)
        sys.stdout.flush()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())

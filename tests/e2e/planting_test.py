#!/usr/bin/env python3
"""quorvel.exe never loads a DLL, nor starts a program, planted beside it or in
the current directory.

A copy of quorvel.exe sits in a directory of its own with a fake advapi32.dll
and a fake control.exe beside it, and the current directory holds the same two
fakes. The fakes leave a marker file beside themselves when they are loaded or
started (tests/tools/fake_advapi32.c, fake_control.c). Every program runs with
Wine told to prefer a native advapi32.dll to its own, and with the system's
safe DLL search mode off, which puts the current directory before the system
directory: a program that left its DLL search as it is would take either fake.
A small program with the default search (tests/tools/default_search.c) first
shows that it does, so that the checks on quorvel.exe prove something.

The store commands must then work against the real store, and edit must start
the control.exe found through PATH's absolute entries, in the system directory.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

# Prefer a native advapi32.dll, that is one found on the search path, to
# Wine's own; the rest as tests/wine/run sets it.
OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;advapi32=n,b"
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"
SERVICE = "planted-check"
# Seconds a started child program may take to leave its marker.
START_WAIT = 60.0


def windows_path(path):
    """The path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Tester:
    def __init__(self, opts, root):
        self.opts = opts
        self.root = root
        self.failures = []

    def run(self, program, args, cwd=None, env=None):
        """Runs a Windows program through tests/wine/run; gives (status, stdout, stderr)."""
        full_env = dict(os.environ, **(env or {}))
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.call([self.opts.wine, str(program), *args], cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                     env=full_env, timeout=120)
            out.seek(0)
            err.seek(0)
            # tests/wine/run says so when it ran a program again after Wine
            # failed to start it: shown here, not compared.
            lines = err.read().decode(errors="replace").splitlines(keepends=True)
            notes = [line for line in lines if line.startswith("wine-start-retry:")]
            for note in notes:
                print(note.rstrip())
            return status, out.read().decode(errors="replace"), "".join(
                line for line in lines if line not in notes)

    def planted(self, program, args, cwd, env=None):
        """Runs a program among the planted files, as a user would be tricked into."""
        return self.run(program, args, cwd=cwd, env=dict(env or {}, WINEDLLOVERRIDES=OVERRIDES))

    def check(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")
            return False
        return True

    def markers(self):
        """The marker files that fakes have left, relative to the test directory."""
        return sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*")
                      if p.suffix in (".loaded", ".started"))

    def clear_markers(self):
        for p in self.root.rglob("*"):
            if p.suffix in (".loaded", ".started"):
                p.unlink()

    def wait_for(self, path):
        """Waits for a started program's marker; False if it never comes."""
        deadline = time.monotonic() + START_WAIT
        while not path.exists():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True


def set_safe_search(t, value):
    """Sets the system's SafeDllSearchMode (None: removes it, the default of
    on); gives the value it had before."""
    status, out, _ = t.run("reg", ["query", SESSION_MANAGER, "/v", "SafeDllSearchMode"])
    before = None
    if status == 0:
        for line in out.splitlines():
            words = line.split()
            if words[:1] == ["SafeDllSearchMode"]:
                before = int(words[-1], 0)
    if value is None:
        t.run("reg", ["delete", SESSION_MANAGER, "/v", "SafeDllSearchMode", "/f"])
    else:
        status, out, err = t.run("reg", ["add", SESSION_MANAGER, "/v", "SafeDllSearchMode",
                                         "/t", "REG_DWORD", "/d", str(value), "/f"])
        if status != 0:
            raise SystemExit(f"could not set SafeDllSearchMode: {out}{err}")
    return before


def controls(t, app, plain, work):
    """A program with the default search takes every planted file."""
    cases = [
        (app / "default_search.exe", ["load", "advapi32.dll"], app / "advapi32.dll.loaded",
         windows_path(app / "advapi32.dll") + "\n"),
        (plain / "default_search.exe", ["load", "advapi32.dll"], work / "advapi32.dll.loaded",
         windows_path(work / "advapi32.dll") + "\n"),
        (app / "default_search.exe", ["start", "control.exe"], app / "control.exe.started", ""),
        (plain / "default_search.exe", ["start", "control.exe"], work / "control.exe.started",
         ""),
    ]
    ok = True
    for program, args, marker, want_out in cases:
        t.clear_markers()
        label = f"control: {program.parent.name}/{program.name} {' '.join(args)}"
        status, out, err = t.planted(program, args, cwd=work)
        print(f"{label}: status {status}, markers {t.markers()}")
        ok &= t.check(f"{label}: status, stdout, stderr", (status, out, err), (0, want_out, ""))
        ok &= t.check(f"{label}: markers", t.markers(),
                      [str(marker.relative_to(t.root))])
    t.clear_markers()
    return ok


def store_commands(t, exe, work):
    """The store commands work against the real store and load nothing planted."""
    stored = lambda account: f"stored '{SERVICE}' (account: {account})\n"
    hex16 = lambda text: text.encode("utf-16-le").hex()
    cases = [
        # args, status, stdout, stderr, the store afterwards
        (["set", "-y", SERVICE, "acct", "pw"], 0, "", stored("acct"),
         f"1\t{SERVICE}\tacct\t{hex16('pw')}\t2\n"),
        # Over an existing credential: read, delete, write.
        (["set", "-y", SERVICE, "acct2", "pw2"], 0, "", stored("acct2"),
         f"1\t{SERVICE}\tacct2\t{hex16('pw2')}\t2\n"),
        (["password", SERVICE], 0, "pw2", "", None),
        (["login", SERVICE], 0, "acct2", "", None),
        (["list"], 0, SERVICE + "\n", "", None),
        (["delete", SERVICE], 0, "", "", ""),
        (["password", SERVICE], 1, "", f"*** did not find credentials for '{SERVICE}'\n", None),
    ]
    status, out, err = t.run(t.opts.credtool, ["clear"])
    if status != 0:
        raise SystemExit(f"credtool clear failed: {out}{err}")
    for args, want_status, want_out, want_err, want_store in cases:
        label = "quorvel " + " ".join(args)
        status, out, err = t.planted(exe, args, cwd=work)
        print(f"{label}: status {status}, markers {t.markers()}")
        t.check(f"{label}: status, stdout, stderr", (status, out, err),
                (want_status, want_out, want_err))
        t.check(f"{label}: markers", t.markers(), [])
        if want_store is not None:
            status, out, err = t.run(t.opts.credtool, ["dump"])
            t.check(f"{label}: store afterwards", (status, out, err), (0, want_store, ""))


def edit(t, exe, work, on_path):
    """edit starts the control.exe found through PATH's absolute entries."""
    # With the prefix's own PATH: Wine's control.exe in the system directory.
    status, out, err = t.planted(exe, ["edit"], cwd=work)
    t.check("quorvel edit (system PATH): status, stdout, stderr", (status, out, err),
            (0, "", ""))

    # A relative entry first, which names the current directory and is
    # skipped, then a directory with a control.exe of ours.
    path_env = {"WINEPATH": ".;" + windows_path(on_path)}
    status, out, err = t.planted(exe, ["edit"], cwd=work, env=path_env)
    t.check("quorvel edit: status, stdout, stderr", (status, out, err), (0, "", ""))
    marker = on_path / "control.exe.started"
    if t.wait_for(marker):
        # quorvel.exe starts one program, and it was this one, in the system
        # directory rather than in the current one.
        t.check("quorvel edit: the program started, and where", marker.read_text(),
                f'"{windows_path(on_path / "control.exe")}" /name Microsoft.CredentialManager\n'
                "C:\\windows\\system32\n")
    else:
        t.failures.append(f"quorvel edit: the control.exe on PATH did not start "
                          f"within {START_WAIT:.0f} s")
    # By now the first edit's program has had the time of the second run too.
    print(f"quorvel edit: status {status}, markers {t.markers()}")
    t.check("quorvel edit: markers", t.markers(), [str(marker.relative_to(t.root))])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, type=pathlib.Path)
    parser.add_argument("--credtool", required=True, type=pathlib.Path)
    parser.add_argument("--fake-advapi32", required=True, type=pathlib.Path)
    parser.add_argument("--fake-control", required=True, type=pathlib.Path)
    parser.add_argument("--default-search", required=True, type=pathlib.Path)
    parser.add_argument("--wine", required=True)
    opts = parser.parse_args()

    root = pathlib.Path(tempfile.mkdtemp(prefix="quorvel-planting-"))
    t = Tester(opts, root)
    app, work, plain, on_path = (root / d for d in ("app", "work", "plain", "on-path"))
    for d in (app, work, plain, on_path):
        d.mkdir()
    for d in (app, work):
        shutil.copy(opts.fake_advapi32, d / "advapi32.dll")
        shutil.copy(opts.fake_control, d / "control.exe")
    shutil.copy(opts.fake_control, on_path / "control.exe")
    shutil.copy(opts.exe, app / "quorvel.exe")
    shutil.copy(opts.default_search, app / "default_search.exe")
    shutil.copy(opts.default_search, plain / "default_search.exe")

    before = set_safe_search(t, 0)
    try:
        if controls(t, app, plain, work):
            store_commands(t, app / "quorvel.exe", work)
            edit(t, app / "quorvel.exe", work, on_path)
        else:
            t.failures.append("the planted files are not where a program with the default "
                              "search takes them: the checks on quorvel.exe would prove nothing")
    finally:
        set_safe_search(t, before)
        shutil.rmtree(root, ignore_errors=True)

    for f in t.failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())

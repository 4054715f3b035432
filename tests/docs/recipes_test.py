#!/usr/bin/env python3
"""The scripting recipes of README.md and docs/, run as the documents show them.

  recipes_test.py --doc DOC... --exe quorvel.exe --credtool credtool.exe --wine tests/wine/run
      the batch recipe (every ```bat block that reads with for /f) in Wine's
      cmd, and the PowerShell recipes (POWERSHELL_RECIPES) in PowerShell 7
      with quorvel.exe under Wine, where pwsh is
  recipes_test.py --doc DOC... --native QUORVEL
      the sh recipes (SH_RECIPES) in dash and bash, against the Secret Service
      this runs in (tests/keyring/with-keyring)

The blocks are taken from the documents and run unchanged, each as a file of
its own; `psql`, which they hand the password to, is a stand-in on PATH that
shows its arguments and the PGPASSWORD it got. A --doc that is a directory
stands for its *.md files.

Reading (each of the blocks above, on each password of PASSWORDS): the
stand-in gets the password exactly, nothing goes to standard error, status
0. A missing credential, with a stale PGPASSWORD in the environment: the
stand-in is not run, quorvel's message shows once, status 1. The blocks that
tell "not found" from the other failures (sh, PowerShell) say which, and pass
on the store's own message, status 1, when it cannot answer.

Under Wine, cmd reads a command's output one byte a character whatever the
code page, so the batch recipe's passwords are ASCII there (on Windows,
`chcp 65001` makes cmd read UTF-8); Wine's cmd also skips no line that
begins with ';' by default, as Windows' does: the recipe asks for eol=;
itself, so that its second read is what keeps such a password on both.

Exit status 0 when every recipe did as the documents say, 1 when not. Without
pwsh the PowerShell recipe is not run, and the output says so.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import markdown as md  # noqa: E402

SERVICE = "db.example.com"
ACCOUNT = "alice"
# What psql, the program the recipes start, is called with.
PSQL_ARGS = f"-h {SERVICE} -U {ACCOUNT}"
# Passwords that a careless read loses or changes: cmd's end-of-line
# character, its special characters (a variable's name between % signs
# included), the other end-of-line character the batch recipe uses, a
# leading blank, and a leading dash.
PASSWORDS = [";starts with a semicolon", "a!b%PATH%c^d&e\"f<g>h|i(j)", ":colon first",
             " blank first", "-dash first"]
# Where the store is the real one: text other than ASCII too.
NATIVE_PASSWORDS = PASSWORDS + ["Grüße, Ωμέγα ✓"]
NOT_FOUND = f"*** did not find credentials for '{SERVICE}'\n"

# The sh and PowerShell recipes, each found by a line that it alone holds.
SH_RECIPES = {"read": f"pw=$(quorvel password {SERVICE}) || exit 1",
              "not found": f"if err=$(quorvel login {SERVICE} 2>&1 >/dev/null); then"}
POWERSHELL_RECIPES = {"read": f"$pw = quorvel password {SERVICE}",
                      "not found": f"$answer = quorvel login {SERVICE} 2>&1"}

failures = 0


def check(ok, what, detail=""):
    global failures
    print(("ok - " if ok else "not ok - ") + what)
    if not ok:
        failures += 1
        for line in detail.splitlines():
            print("    " + line)
    return ok


def documents(paths):
    out = []
    for path in map(Path, paths):
        out.extend(sorted(path.glob("*.md")) if path.is_dir() else [path])
    return out


def recipe_blocks(paths):
    """{kind: [block]}: the blocks this test runs, by the shell they are for;
    blocks that several places show alike are run once (see where())."""
    found = {"bat": [], "powershell": [], "sh": []}
    for doc in documents(paths):
        for block in md.blocks(doc, doc.read_text()):
            text = "\n".join(block.lines)
            if block.lang == "bat" and "for /f" in text:
                found["bat"].append(block)
            elif block.lang == "powershell" and any(line in block.lines
                                                    for line in POWERSHELL_RECIPES.values()):
                found["powershell"].append(block)
            elif block.lang == "sh" and any(line in block.lines for line in SH_RECIPES.values()):
                found["sh"].append(block)
    for kind, blocks in found.items():
        alike = {}
        for block in blocks:
            alike.setdefault(tuple(block.lines), []).append(block)
        found[kind] = [places[0] for places in alike.values()]
        for places in alike.values():
            places[0].places = places
    return found


def run_commands(paths):
    """The command texts of the blocks that this test runs (for docs_test.py)."""
    return {c.text for blocks in recipe_blocks(paths).values() for b in blocks
            for c in md.commands(b)}


def where(block):
    """Every place that shows the block."""
    return " and ".join(f"{b.path.name}:{b.line}" for b in block.places)


def write_psql(directory):
    """The stand-in for psql: its arguments, then PGPASSWORD as it got it."""
    psql = directory / "psql"
    psql.write_text('#!/bin/sh\nprintf \'psql %s\\n\' "$*"\n'
                    'printf \'PGPASSWORD=%s\\n\' "${PGPASSWORD-(unset)}"\n')
    psql.chmod(0o755)


def reads(name, password):
    return f"psql {PSQL_ARGS}\n{name}={password}\n"


def check_run(what, run, status, out, err, trailing_blank_lines=True):
    """The run's status and output as wanted; without trailing_blank_lines,
    blank lines at the end of standard error are not compared (PowerShell
    drops them from what it captures)."""
    lines = run.stderr.replace("\r\n", "\n").splitlines(keepends=True)
    # tests/wine/run says so when it ran a program again after Wine failed to
    # start it: shown here, not compared.
    for line in lines:
        if line.startswith("wine-start-retry:"):
            print("# " + line.rstrip())
    got_err = "".join(line for line in lines if not line.startswith("wine-start-retry:"))
    if not trailing_blank_lines:
        got_err = got_err.rstrip("\n") + "\n"
    got = (run.returncode, run.stdout.replace("\r\n", "\n"), got_err)
    check(got == (status, out, err), what,
          f"status {got[0]}, want {status}\nstdout {got[1]!r}\n  want {out!r}\n"
          f"stderr {got[2]!r}\n  want {err!r}")


class Windows:
    """quorvel.exe under Wine, in the prefix that tests/wine/run uses."""

    def __init__(self, args, tmp):
        self.wine = str(Path(args.wine).resolve())
        self.exe = str(Path(args.exe).resolve())
        self.tmp = tmp
        # cmd finds quorvel.exe and the psql stand-in on the Windows PATH.
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        (bin_dir / "quorvel.exe").write_bytes(Path(args.exe).read_bytes())
        credtool = windows_path(Path(args.credtool))
        (bin_dir / "psql.cmd").write_text(f"@echo psql %*\r\n@\"{credtool}\" env PGPASSWORD\r\n")
        self.env = dict(os.environ, WINEPATH=windows_path(bin_dir))
        # pwsh, a Unix program here, finds a quorvel that runs quorvel.exe.
        unix_bin = tmp / "unix"
        unix_bin.mkdir()
        (unix_bin / "quorvel").write_text(f'#!/bin/sh\nexec "{self.wine}" "{self.exe}" "$@"\n')
        (unix_bin / "quorvel").chmod(0o755)
        write_psql(unix_bin)
        self.unix_path = f"{unix_bin}:{os.environ['PATH']}"

    def quorvel(self, *argv, environ=None):
        return subprocess.run([self.wine, self.exe, *argv], env=dict(self.env, **(environ or {})),
                              capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              timeout=120)

    def store(self, password):
        done = self.quorvel("set", "-y", "--", SERVICE, ACCOUNT, password)
        return check(done.returncode == 0, f"stored {password!r}", done.stderr)

    def remove(self):
        self.quorvel("delete", SERVICE)

    def batch(self, block, stale=None):
        script = self.tmp / "recipe.bat"
        script.write_bytes(("\r\n".join(block.lines) + "\r\n").encode("ascii"))
        env = dict(self.env)
        env.pop("PGPASSWORD", None)
        if stale is not None:
            env["PGPASSWORD"] = stale
        return subprocess.run([self.wine, "cmd", "/c", windows_path(script)], env=env,
                              capture_output=True, text=True, encoding="utf-8",
                              errors="replace", stdin=subprocess.DEVNULL, timeout=300)

    def powershell(self, pwsh, block, stale=None, environ=None):
        script = self.tmp / "recipe.ps1"
        script.write_text("\n".join(block.lines) + "\n", encoding="utf-8")
        env = dict(os.environ, PATH=self.unix_path, **(environ or {}))
        env.pop("PGPASSWORD", None)
        if stale is not None:
            env["PGPASSWORD"] = stale
        return subprocess.run([pwsh, "-NoProfile", "-NonInteractive", "-File", script], env=env,
                              capture_output=True, text=True, encoding="utf-8",
                              errors="replace", stdin=subprocess.DEVNULL, timeout=300)


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def run_windows(args, blocks):
    if not check(bool(blocks["bat"]), "the documents show a batch recipe that reads with for /f"):
        return
    pwsh = find_pwsh(args.pwsh)
    ps = {kind: [b for b in blocks["powershell"] if line in b.lines] if pwsh else []
          for kind, line in POWERSHELL_RECIPES.items()}
    with tempfile.TemporaryDirectory() as tmp:
        win = Windows(args, Path(tmp))
        for password in PASSWORDS:
            if not win.store(password):
                continue
            for block in blocks["bat"]:
                check_run(f"{where(block)}: the batch recipe reads {password!r}",
                          win.batch(block), 0, reads("PGPASSWORD", password), "")
            for block in ps["read"]:
                check_run(f"{where(block)}: the PowerShell recipe reads {password!r}",
                          win.powershell(pwsh, block), 0, reads("PGPASSWORD", password), "")
        for block in ps["not found"]:
            check_run(f"{where(block)}: in PowerShell, a stored credential is told",
                      win.powershell(pwsh, block), 0, f"{SERVICE} is stored\n", "")
        win.remove()
        for block in blocks["bat"]:
            check_run(f"{where(block)}: the batch recipe stops at a missing credential, "
                      "past a stale PGPASSWORD, with quorvel's message once",
                      win.batch(block, stale="stale"), 1, "", NOT_FOUND)
        for block in ps["read"]:
            check_run(f"{where(block)}: the PowerShell recipe stops at a missing credential",
                      win.powershell(pwsh, block, stale="stale"), 1, "", NOT_FOUND)
        # Without a store to ask: a backend that this platform does not have.
        no_store = {"QUORVEL_BACKEND": "keychain"}
        own = win.quorvel("login", SERVICE, environ=no_store)
        check(own.returncode == 1 and own.stderr and own.stderr != NOT_FOUND,
              "without a store, login fails with a message of its own", own.stderr)
        for block in ps["not found"]:
            check_run(f"{where(block)}: in PowerShell, a missing credential is told",
                      win.powershell(pwsh, block), 0, f"{SERVICE} is not stored yet\n", "")
            check_run(f"{where(block)}: in PowerShell, a store that cannot answer stops the "
                      "script with the store's message",
                      win.powershell(pwsh, block, environ=no_store), 1, "",
                      own.stderr.rstrip("\n") + "\n", trailing_blank_lines=False)
    if not pwsh:
        print("skip - the PowerShell recipes were not run: no pwsh on PATH nor in "
              "~/.dotnet/tools (scripts/deps installs PowerShell 7 where the .NET SDK is)")
    else:
        for kind, found in ps.items():
            check(bool(found), f"the documents show the PowerShell recipe {kind!r}")


def find_pwsh(given):
    for candidate in (given, *os.environ.get("PATH", "").split(os.pathsep),
                      Path.home() / ".dotnet/tools"):
        if not candidate:
            continue
        path = Path(candidate)
        if path.is_dir():
            path = path / "pwsh"
        if os.access(path, os.X_OK) and path.is_file():
            return str(path)
    return None


def run_native(args, blocks):
    by_kind = {kind: [b for b in blocks["sh"] if line in b.lines]
               for kind, line in SH_RECIPES.items()}
    for kind, found in by_kind.items():
        check(bool(found), f"the documents show the sh recipe {kind!r}")
    exe = str(Path(args.native).resolve())
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        (bin_dir / "quorvel").symlink_to(exe)
        write_psql(bin_dir)
        env = {k: v for k, v in os.environ.items() if k != "PGPASSWORD"}
        env.update(PATH=f"{bin_dir}:/usr/bin:/bin", LC_ALL="C.UTF-8")

        def quorvel(*argv, environ=env):
            return subprocess.run([exe, *argv], env=environ, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=120)

        def sh(shell, block, environ=env):
            script = tmp / "recipe.sh"
            script.write_text("\n".join(block.lines) + "\n")
            return subprocess.run([shell, script], env=environ, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=120)

        shells = [s for s in ("sh", "bash") if Path("/bin", s).exists()]
        for password in NATIVE_PASSWORDS:
            stored = quorvel("set", "-y", "--", SERVICE, ACCOUNT, password)
            if not check(stored.returncode == 0, f"stored {password!r}", stored.stderr):
                continue
            for shell in shells:
                for block in by_kind["read"]:
                    check_run(f"{where(block)}: in {shell}, the recipe reads {password!r}",
                              sh(shell, block), 0, reads("PGPASSWORD", password), "")
        for shell in shells:
            for block in by_kind["not found"]:
                check_run(f"{where(block)}: in {shell}, a stored credential is told",
                          sh(shell, block), 0, f"{SERVICE} is stored\n", "")
        quorvel("delete", SERVICE)
        stale = dict(env, PGPASSWORD="stale")
        # Without a store to ask: the bus names a socket that is not there.
        no_store = dict(env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp}/no-bus")
        own = quorvel("login", SERVICE, environ=no_store)
        check(own.returncode == 1 and own.stderr and own.stderr != NOT_FOUND,
              "without a store, login fails with a message of its own", own.stderr)
        for shell in shells:
            for block in by_kind["read"]:
                check_run(f"{where(block)}: in {shell}, the recipe stops at a missing "
                          "credential", sh(shell, block, stale), 1, "", NOT_FOUND)
            for block in by_kind["not found"]:
                check_run(f"{where(block)}: in {shell}, a missing credential is told",
                          sh(shell, block), 0, f"{SERVICE} is not stored yet\n", "")
                check_run(f"{where(block)}: in {shell}, a store that cannot answer stops the "
                          "script with the store's message", sh(shell, block, no_store), 1, "",
                          own.stderr.rstrip("\n") + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--doc", action="append", required=True)
    ap.add_argument("--exe", help="quorvel.exe, run under Wine")
    ap.add_argument("--credtool", help="credtool.exe (shows the environment a program gets)")
    ap.add_argument("--wine", help="tests/wine/run")
    ap.add_argument("--pwsh")
    ap.add_argument("--native", help="the Linux program")
    args = ap.parse_args()
    blocks = recipe_blocks(args.doc)
    if args.native:
        run_native(args, blocks)
    elif args.exe and args.credtool and args.wine:
        run_windows(args, blocks)
    else:
        ap.error("give --native, or --exe, --credtool and --wine")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

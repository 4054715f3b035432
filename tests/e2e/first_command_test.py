#!/usr/bin/env python3
"""The README's first command, `scripts/quorvel list`, as a new user runs it.

Copies the sources (as they are in the working tree) to a directory of its
own, with no build there yet, and runs scripts/quorvel with a Wine prefix that
does not exist yet, as a new user's ~/.wine does not: first from the copy's
root, as the README says, then from another directory. The copy's build cannot
clash with the test builds, and the prefix is this test's alone (never
~/.wine). Standard output, standard error (captured in files) and the status
must be quorvel's own, on the first run, which builds quorvel.exe and makes
the prefix, and on the runs after it. When the prefix cannot be made, Wine's
own lines are shown, with the reason.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

NOT_FOUND = "*** did not find credentials for '{}'\n"
# The first run builds quorvel.exe from nothing, on a machine that may be busy.
FIRST_RUN_TIMEOUT = 1500
TIMEOUT = 120


def copy_sources(source, dest):
    """Copies what a clone holds: git's files of the working tree (tracked or
    new), or when it is no git checkout, everything but build/."""
    listed = subprocess.run(
        ["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True, check=False)
    if listed.returncode == 0 and (source / ".git").exists():
        for name in listed.stdout.decode().split("\0"):
            path = source / name
            if name and path.is_file():  # deleted but still tracked files are skipped
                (dest / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(path, dest / name, follow_symlinks=False)
    else:
        shutil.copytree(source, dest, symlinks=True, dirs_exist_ok=True,
                        ignore=lambda d, names: ["build"] if pathlib.Path(d) == source else [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    opts = parser.parse_args()
    work = opts.work.resolve()
    shutil.rmtree(work, ignore_errors=True)
    clone, home = work / "quorvel", work / "home"
    clone.mkdir(parents=True)
    home.mkdir()
    copy_sources(opts.source.resolve(), clone)
    prefix = work / "wineprefix"

    # A new user's environment: none of Wine's or quorvel's settings.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("WINE", "QUORVEL_"))}
    env.update(HOME=str(home), WINEPREFIX=str(prefix))

    failures = []

    def run(args, want_status, want_out, want_err, *, prefix_dir=prefix, cwd=work,
            timeout=TIMEOUT):
        with tempfile.TemporaryDirectory() as tmp:
            out_path, err_path = pathlib.Path(tmp, "out"), pathlib.Path(tmp, "err")
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                status = subprocess.run([clone / "scripts" / "quorvel", *args],
                                        env=dict(env, WINEPREFIX=str(prefix_dir)), cwd=cwd,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        timeout=timeout, check=False).returncode
            got = (status, out_path.read_text(errors="replace"),
                   err_path.read_text(errors="replace"))
        name = " ".join(args)
        if got[0] != want_status or got[1] != want_out or not want_err(got[2]):
            failures.append(f"scripts/quorvel {name}:\n  status {got[0]} (want {want_status})\n"
                            f"  stdout {got[1]!r} (want {want_out!r})\n  stderr {got[2]!r}")
        else:
            print(f"ok: scripts/quorvel {name}")

    try:
        # From the root of the clone, as the README says; the later runs from
        # elsewhere, which must build and run the same program.
        run(["list"], 0, "", lambda err: err == "", cwd=clone, timeout=FIRST_RUN_TIMEOUT)
        if not (prefix / ".update-timestamp").exists():
            failures.append("the first run made no Wine prefix")
        # Made without the menu builder: nothing written to the home directory.
        written = sorted(str(p.relative_to(home)) for p in home.rglob("*") if p.is_file())
        if written:
            failures.append(f"making the prefix wrote into HOME: {written[:5]}")
        run(["set", "svc", "alice", "s3cret"], 0, "",
            lambda err: err == "stored 'svc' (account: alice)\n")
        run(["list"], 0, "svc\n", lambda err: err == "")
        run(["password", "missing"], 1, "", lambda err: err == NOT_FOUND.format("missing"))

        # A prefix that cannot be made: Wine's lines, then why, and no quorvel.
        blocker = work / "not-a-directory"
        blocker.write_text("")
        bad = blocker / "prefix"
        run(["list"], 1, "",
            lambda err: err.startswith("wine: ") and
            err.endswith(f"scripts/quorvel: making the Wine prefix {bad} failed\n"),
            prefix_dir=bad)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"kept for a look: {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

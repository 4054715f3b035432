#!/usr/bin/env python3
"""Checks the Debian package of the Linux build as a user meets it: lintian,
then apt-get install of the file on this machine, the manual page against the
program's own help, the completion scripts in real bash, zsh and fish, and
removal, after which the machine is as it was.

  package_test.py --source SOURCE_DIR (--deb FILE | --cpack CPACK --build-dir DIR)

The package is FILE, or made from the build in DIR by CPACK.

Needs root (the package is installed system-wide). Whatever happens, the
package and any package that its installation brought in are purged again
before the test ends. Exit status: 0 passed, 1 failed, 77 skipped (not root,
or a quorvel of another origin is installed: it is left alone).
"""

import argparse
import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

failures = []
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C.UTF-8")
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=900", "-y", "-q"]


START = time.monotonic()


def check(ok, what, detail=""):
    print(("ok    " if ok else "FAIL  ") + f"[{time.monotonic() - START:5.1f}s] " + what)
    if not ok:
        failures.append(what)
        if detail:
            print("      " + detail.replace("\n", "\n      "))
    return ok


def run(cmd, env=None, timeout=900):
    p = subprocess.run([str(c) for c in cmd], env=env or APT_ENV, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def installed_packages():
    _, out, _ = run(["dpkg-query", "-W", "-f", "${Package}:${Architecture} ${db:Status-Status}\\n"])
    return {line.split()[0] for line in out.splitlines() if line.endswith(" installed")}


def package_status():
    _, out, _ = run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", "quorvel"])
    return out.strip()


def skip(why):
    print("skip - " + why)
    sys.exit(77)


# --- what --help says, and what the manual page says ---------------------------


def help_of(path):
    rc, out, err = run(["quorvel", *path, "--help"])
    return out if rc == 0 and not err else None


def commands_in(help_text):
    """The command names under "Available Commands:"."""
    block = help_text.split("Available Commands:\n", 1)
    if len(block) < 2:
        return []
    names = []
    for line in block[1].splitlines():
        if not line.startswith("  "):
            break
        names.append(line.split()[0])
    return names


def manual_section(rendered, heading):
    """The text under the subsection heading (a command's use line) of the
    rendered page, white space collapsed; None when there is no such heading."""
    lines = rendered.splitlines()
    if "   " + heading not in lines:
        return None
    body = []
    for line in lines[lines.index("   " + heading) + 1:]:
        if line.startswith("   quorvel ") or (line and not line.startswith(" ")):
            break
        body.append(line)
    return re.sub(r"\s+", " ", " ".join(body))


def check_manual(rendered):
    """Each command that --help shows has its section in the rendered manual
    page, headed by its use line, with its aliases and options."""
    todo, seen = [[]], 0
    while todo:
        path = todo.pop(0)
        help_text = help_of(path)
        if not check(help_text is not None, f"quorvel {' '.join(path)} --help runs"):
            continue
        seen += 1
        todo += [path + [name] for name in commands_in(help_text)]
        if not path:
            continue
        usage = help_text.split("Usage:\n", 1)[1].splitlines()
        heading = usage[0].strip().removesuffix(" [command]")
        section = manual_section(rendered, heading)
        if not check(section is not None, f"manual page: section {heading}"):
            continue
        if "Aliases:" in usage:
            aliases = usage[usage.index("Aliases:") + 1].strip()
            check(f"Aliases: {aliases}" in section, f"manual page: {heading}: aliases {aliases}")
        flags = help_text.split("Flags:\n", 1)
        for line in (flags[1].split("\n\n")[0].splitlines() if len(flags) > 1 else []):
            m = re.fullmatch(r"\s+((?:-\w, )?--[\w-]+)\s+(.*)", line)
            if m is None:
                check(False, f"--help: an option line {line!r}")
            else:
                check(f"{m.group(1)} {m.group(2)}" in section,
                      f"manual page: {heading}: {m.group(1)} {m.group(2)}")
    check(seen >= 14, f"manual page compared for every command ({seen})")


# --- the test ------------------------------------------------------------------


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--source", required=True)
    p.add_argument("--deb")
    p.add_argument("--cpack")
    p.add_argument("--build-dir")
    args = p.parse_args()
    source = Path(args.source).resolve()
    if os.geteuid() != 0:
        skip("installing a package needs root")
    with tempfile.TemporaryDirectory() as tmp:
        if args.deb:
            deb = Path(args.deb).resolve()
        else:
            build = Path(args.build_dir).resolve()
            rc, out, err = run([args.cpack, "-G", "DEB", "--config", build / "CPackConfig.cmake",
                                "-B", tmp])
            debs = sorted(Path(tmp).glob("*.deb"))
            if not check(rc == 0 and len(debs) == 1, "cpack makes the package", out + err):
                sys.exit(1)
            deb = debs[0]
        test(deb, source)


def test(deb, source):

    # One package test on this machine at a time.
    lock = open(Path(tempfile.gettempdir()) / "quorvel-package-test.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    if package_status() not in ("", "un", "pn"):
        skip(f"a quorvel package is installed already ({package_status()}); left alone")
    arch = run(["dpkg", "--print-architecture"])[1].strip()
    rc, listing, _ = run(["dpkg-deb", "-c", deb])
    check(rc == 0, f"{deb.name} can be read")
    entries = [line.split()[-1].lstrip(".") for line in listing.splitlines()]
    files = [e for e in entries if not e.endswith("/")]
    dirs_before = {e.rstrip("/") for e in entries if e.endswith("/") and Path(e).is_dir()}
    taken = [f for f in files if os.path.lexists(f)]
    if taken:
        skip(f"files the package holds are there already: {taken}; left alone")

    # A provider of the Secret Service, whichever the desktop has.
    rc, out, _ = run(["dpkg-deb", "-f", deb, "Recommends"])
    check(rc == 0 and out.strip() == "gnome-keyring | keepassxc | libkf5wallet-bin",
          f"Recommends: GNOME Keyring, KeePassXC or KWallet ({out.strip()!r})")
    rc, out, err = run(["lintian", "--fail-on", "error", "--display-info", "--tag-display-limit", "0", deb])
    print("lintian:\n  " + (out + err).strip().replace("\n", "\n  ") if (out + err).strip()
          else "lintian: no tags")
    check(rc == 0, "lintian reports no errors")

    before = installed_packages()
    # Ends in the finally below, also on a signal from ctest or the user.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda *_: sys.exit(1))
    try:
        rc, out, err = run([*APT, "install", "--no-install-recommends", deb])
        if not check(rc == 0 and package_status() == "ii", "apt-get installs the package",
                     out + err):
            return
        installed = run(["dpkg", "-L", "quorvel"])[1].split()
        for path in ("/usr/bin/quorvel", "/usr/share/man/man1/quorvel.1.gz",
                     "/usr/share/bash-completion/completions/quorvel",
                     "/usr/share/zsh/vendor-completions/_quorvel",
                     "/usr/share/fish/vendor_completions.d/quorvel.fish",
                     "/usr/share/doc/quorvel/copyright"):
            check(path in installed and os.path.isfile(path), f"installs {path}")
        rc, out, err = run(["quorvel", "version"])
        check(rc == 0 and re.fullmatch(r"\S+\n", out) is not None and not err,
              f"quorvel version runs: {out.strip()!r}")
        check(re.fullmatch(rf"quorvel_[0-9][^_]*_{arch}\.deb", deb.name) is not None,
              f"the package is named quorvel_VERSION_{arch}.deb ({deb.name})")

        # man finds the page by itself and renders it without a warning.
        env = dict(APT_ENV, MANWIDTH="200", MANPAGER="cat", PAGER="cat")
        rc, path, _ = run(["man", "-w", "quorvel"], env=env)
        check(rc == 0 and path.strip() == "/usr/share/man/man1/quorvel.1.gz", f"man -w: {path!r}")
        rc, rendered, err = run(["man", "--warnings", "quorvel"], env=env)
        check(rc == 0 and "CLI for desktop secret managers" in rendered and not err.strip(),
              "man quorvel renders without warnings", err)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "ENVIRONMENT",
                        "EXIT STATUS", "FILES", "EXAMPLES"):
            check(re.search(f"^{heading}$", rendered, re.M) is not None,
                  f"manual page has {heading}")
        for variable in ("QUORVEL_BACKEND", "QUORVEL_COMPLETION_DESCRIPTIONS"):
            check(variable in rendered, f"manual page explains {variable}")
        check_manual(rendered)

        # The shells find the installed scripts by themselves; answering a
        # completion request needs a Secret Service.
        rc, out, err = run([source / "tests/keyring/with-keyring", "--",
                            source / "tests/completion/run_shells.sh", "--installed"])
        print(out.rstrip())
        check(rc == 0, "completion in bash, zsh and fish from the installed scripts", err)
    finally:
        rc, out, err = run([*APT, "purge", "quorvel"])
        # Whatever the installation brought in goes too.
        extra = sorted(installed_packages() - before)
        if extra:
            run([*APT, "purge", *extra])
        check(package_status() in ("", "un", "pn"), "apt-get purge removes the package", out + err)
        check(not extra or installed_packages() == before,
              f"the packages are as before (brought in: {extra})")
        left = [e for e in entries
                if os.path.lexists(e.rstrip("/")) and e.rstrip("/") not in dirs_before]
        check(not left, f"nothing of the package is left ({left})")

    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()

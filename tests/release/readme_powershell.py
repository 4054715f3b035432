#!/usr/bin/env python3
"""The documents' PowerShell steps for Windows, run as written in PowerShell 7.

The ZIP and its .sha256 file are made from this build by cpack, as the
package target makes them; the MSI and its .sha256 by the release build's
installer step, from a copy of this build's quorvel.exe stamped with a
release version (stamp.py), since only a release makes one. The steps are
read from the documents themselves (the ```powershell blocks of README.md and
docs/*.md, each found by what it holds), with only the release file names in
them changed to these files', and run in one pwsh session:
  - the hash check prints True for the MSI and the ZIP, and False for
    damaged copies;
  - Expand-Archive unpacks quorvel.exe (the one built) where the steps say;
  - quorvel version, run from there, prints this build's version;
  - after the completion line, Tab completes quorvel's commands;
  - with the encoding line, $p = quorvel password svc holds a
    password that is not ASCII exactly (and without it, under the code page
    Windows gives a console by default, it does not).
Here quorvel.exe runs under Wine: a command named quorvel, put on PATH where
the steps put the folder on the user's PATH, runs the unpacked quorvel.exe.
Lines of those blocks that use what only Windows has (WINDOWS_ONLY: msiexec,
winget, scoop, the user's PATH in the registry, a file's version resource
read by PowerShell) are named in the output as not run; the installer's
steps are tested under Wine by msi_test.py. The other blocks are not run
here: tests/docs/docs_test.py holds each of their lines, with the reason, in
its list of commands that no test runs.

Exit status 0 when every step did as the documents say, 1 when one did not, 77
when there is no pwsh to run them in (and the output says so).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from stamp import cache_value, stamp

# A release file's name as the documents write it, with its extension if any.
RELEASE_FILE = re.compile(r"quorvel-v\d+\.\d+\.\d+-windows-x86_64(\.msi|\.zip)?")
# What only Windows has: a line that holds one of these is not run.
WINDOWS_ONLY = (
    "msiexec",  # Windows Installer
    "winget",
    "scoop",
    "'User')",  # the user's environment in the registry
    ".VersionInfo",  # a file's version resource
)
# The release version the MSI is made for.
MSI_VERSION = "v0.9.0"
# A password in the Basic Multilingual Plane, with letters that the code page
# of a Windows console (437) shows differently.
PASSWORD = "Grüße, Ωμέγα ✓"

failures = 0


def check(ok, what, detail=""):
    global failures
    print(("ok - " if ok else "not ok - ") + what)
    if not ok:
        failures += 1
        for line in detail.splitlines():
            print("    " + line)
    return ok


def find_pwsh(given):
    for candidate in (given, shutil.which("pwsh"), Path.home() / ".dotnet/tools/pwsh"):
        if candidate and os.access(candidate, os.X_OK):
            return str(candidate)
    return None


def blocks(text):
    """A document's PowerShell blocks, as lists of lines without indent."""
    out = []
    for indent, body in re.findall(r"^( *)```powershell\n(.*?)^\1```", text, re.S | re.M):
        out.append([line[len(indent):] for line in body.splitlines()])
    return out


def documents(paths):
    """The Markdown files named, a directory standing for its *.md files."""
    out = []
    for path in map(Path, paths):
        out.extend(sorted(path.glob("*.md")) if path.is_dir() else [path])
    return out


def block_with(all_blocks, word):
    found = [b for b in all_blocks if any(word in line for line in b)]
    if len(found) != 1:
        sys.exit(f"expected one PowerShell block with {word!r} in the documents, "
                 f"found {len(found)}")
    return found[0]


# The blocks run here, each found by a word that it alone holds.
RUN_BLOCKS = {"hash": "Get-FileHash", "install": "Expand-Archive", "version": "quorvel version",
              "encoding": "OutputEncoding", "completion": "completion powershell"}


def run_blocks(paths):
    """The blocks run here, by RUN_BLOCKS' names, and every PowerShell block."""
    all_blocks = [b for doc in documents(paths) for b in blocks(doc.read_text())]
    return {name: block_with(all_blocks, word) for name, word in RUN_BLOCKS.items()}, all_blocks


def windows_only(line):
    return any(word in line for word in WINDOWS_ONLY)


def ps_quote(text):
    return "'" + text.replace("'", "''") + "'"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--doc", action="append", required=True,
                    help="a Markdown file, or a directory of them, whose steps are run")
    ap.add_argument("--source", required=True, help="the source tree (the installer step)")
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--cpack", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--wine", required=True, help="tests/wine/run")
    ap.add_argument("--pwsh")
    args = ap.parse_args()

    pwsh = find_pwsh(args.pwsh)
    if not pwsh:
        print("skip - the documents' PowerShell steps were not run: no pwsh on PATH nor in "
              "~/.dotnet/tools (scripts/deps installs PowerShell 7 where the .NET SDK, dotnet, is)")
        return 77

    build = Path(args.build_dir).resolve()
    wine = Path(args.wine).resolve()
    version = (build / "generated" / "version.txt").read_text().strip()
    name = f"quorvel-{version}-windows-x86_64"
    run_here, all_blocks = run_blocks(args.doc)
    hash_block, install_block, version_block, encoding_block, completion_block = (
        run_here[key] for key in RUN_BLOCKS)
    # The installer's, winget's and scoop's steps, which only Windows runs.
    others = [b for b in all_blocks if b not in run_here.values()]
    for step in ("msiexec /i", "INSTALLDIR=", "winget install", "scoop install", "msiexec /x",
                 "winget uninstall", "scoop uninstall"):
        check(any(step in line for b in others for line in b), f"the documents show {step!r}")

    def runnable(block, file=None):
        """The block's lines that run here, release names made this build's
        (or all made file's)."""
        def rename(m):
            return file or (name + (m.group(1) or ""))

        lines = []
        for line in block:
            if windows_only(line):
                print(f"# not run here (Windows only): {line}")
            else:
                lines.append(RELEASE_FILE.sub(rename, line))
        return "\n".join(lines)

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        subprocess.run([args.cpack, "-G", "ZIP", "--config", build / "CPackConfig.cmake",
                        "-B", tmp / "package"], cwd=build, check=True, stdout=subprocess.DEVNULL)
        zip_file = f"{name}.zip"
        msi_file = f"quorvel-{MSI_VERSION}-windows-x86_64.msi"
        source = Path(args.source)
        stamped = stamp(build, MSI_VERSION, build / "readme_powershell")
        epoch = (build / "generated" / "source_date_epoch.txt").read_text().strip()
        subprocess.run([sys.executable, source / "cmake" / "windows_installer.py", "--exe", stamped,
                        "--doc", source / "README.md", "--doc", source / "LICENSE",
                        "--version", MSI_VERSION, "--publisher",
                        cache_value(build, "QUORVEL_PUBLISHER"), "--epoch", epoch,
                        "--output", tmp / "package" / msi_file], check=True)
        shutil.rmtree(stamped.parent)
        downloads = tmp / "Downloads"
        damaged = tmp / "Damaged"
        for d in (downloads, damaged):
            d.mkdir()
            for file in (zip_file, msi_file):
                for suffix in ("", ".sha256"):
                    shutil.copy(tmp / "package" / (file + suffix), d)
        for file in (zip_file, msi_file):
            data = bytearray((damaged / file).read_bytes())
            data[len(data) // 2] ^= 0x01
            (damaged / file).write_bytes(data)

        # Where the documents' PATH steps would put the unpacked folder: a
        # command named quorvel that runs the unpacked quorvel.exe.
        local = tmp / "LocalAppData"
        unpacked = local / "Programs" / name / "quorvel.exe"
        shim = tmp / "path"
        shim.mkdir()
        (shim / "quorvel").write_text(f'#!/bin/sh\nexec "{wine}" "{unpacked}" "$@"\n')
        (shim / "quorvel").chmod(0o755)

        # The password, stored before the session reads it.
        stored = subprocess.run([args.wine, args.exe, "set", "-y", "svc", "alice", PASSWORD],
                                capture_output=True, text=True)
        if not check(stored.returncode == 0, "a password stored for svc", stored.stderr):
            return 1

        session = f"""
$ErrorActionPreference = 'Stop'
function Mark([string]$Step) {{ "@@ $Step" }}
Set-Location -LiteralPath {ps_quote(str(downloads))}
Mark hash
{runnable(hash_block, msi_file)}
{runnable(hash_block, zip_file)}
Set-Location -LiteralPath {ps_quote(str(damaged))}
Mark damaged
{runnable(hash_block, msi_file)}
{runnable(hash_block, zip_file)}
Set-Location -LiteralPath {ps_quote(str(downloads))}
$env:LOCALAPPDATA = {ps_quote(str(local))}
Mark install
{runnable(install_block)}
Mark dir
Test-Path -LiteralPath "$dir\quorvel.exe" -PathType Leaf
$env:PATH = {ps_quote(str(shim))} + [IO.Path]::PathSeparator + $env:PATH
Mark version
{runnable(version_block)}
Mark completion
{runnable(completion_block)}
(TabExpansion2 -inputScript 'quorvel lo' -cursorColumn 10).CompletionMatches.CompletionText
# A Windows console's code page by default: 437 (OEM United States).
[Console]::OutputEncoding = [Text.Encoding]::GetEncoding(437)
$p = quorvel password svc
Mark before
$p
Mark encoding
{runnable(encoding_block)}
Mark after
$p
"""
        (tmp / "session.ps1").write_text(session, encoding="utf-8")
        # Before the encoding line, pwsh writes in code page 437 too.
        run = subprocess.run([pwsh, "-NoProfile", "-NonInteractive", "-File", tmp / "session.ps1"],
                             capture_output=True, text=True, encoding="utf-8", errors="replace",
                             timeout=600)
        subprocess.run([args.wine, args.exe, "delete", "svc"], capture_output=True)

        check(run.returncode == 0 and run.stderr == "", "the session ran without errors",
              f"status {run.returncode}\nstderr:\n{run.stderr}")
        steps, step = {}, None
        for line in run.stdout.splitlines():
            if line.startswith("@@ "):
                step = line[3:]
                steps[step] = []
            elif step:
                steps[step].append(line)
        shown = "stdout:\n" + run.stdout
        check(steps.get("hash") == ["True", "True"], "the hash check prints True for the MSI and "
              "the ZIP", shown)
        check(steps.get("damaged") == ["False", "False"], "the hash check prints False for a "
              "damaged MSI and a damaged ZIP", shown)
        check(unpacked.is_file() and unpacked.read_bytes() == Path(args.exe).read_bytes(),
              f"Expand-Archive puts the built quorvel.exe into Programs\\{name}")
        check(steps.get("dir") == ["True"], "the folder that $dir names holds quorvel.exe", shown)
        check(steps.get("version") == [version], f"quorvel version prints {version}", shown)
        check(steps.get("completion") == ["login "], "after the completion line, Tab completes "
              "'quorvel lo' to 'login '", shown)
        before = steps.get("before", [])
        check(len(before) == 1 and before[0] not in ("", PASSWORD),
              "without the encoding line, code page 437 garbles the password", shown)
        check(steps.get("after") == [PASSWORD],
              "with the encoding line, $p holds the password exactly", shown)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks what a build of quorvel.exe ships and which version it reports.

  release_checks.py artifact ...   the built quorvel.exe: imports, stripping,
                                   hardening flags, version resource, manifest,
                                   install and ZIP package
  release_checks.py builds ...     fresh builds of a copy of the sources: a git
                                   build (clean, modified, new commit), a
                                   stamped build, and source archives
  release_checks.py reproducible ...
                                   two release builds of one tagged commit, in
                                   two clones at different paths, at different
                                   times, with different umasks and time zones:
                                   the program, the packages and the manifests
                                   must be the same bytes; the Windows release
                                   signed with a throwaway certificate (by the
                                   build settings in one, the environment in
                                   the other), its manifests valid. With
                                   --from, the first is the checkout that
                                   `builds --keep` left (its build made again
                                   as a release, which recompiles only the
                                   build information), so only the second
                                   builds everything

Programs run under Wine through tests/wine/run. Until the version command
reports the resolved version, pass --no-version-command: quorvel.exe is then
only checked to start and exit 0, and the version is read from version_probe.
"""

import argparse
import hashlib
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

from checking import check, exit_status, failures
from manifest_checks import check_manifests
from packing import make_certificate

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}
# Only Windows' own DLLs: the C runtime and kernel32. Everything else is
# linked in or loaded at run time from the system directory.
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}


def run(cmd, cwd=None, env=None, timeout=900):
    """Runs a command with its output in files (a Wine child may hold a pipe
    open); returns (status, stdout bytes, stderr bytes)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        rc = subprocess.call([str(c) for c in cmd], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return rc, out.read(), err.read()


def must(cmd, **kw):
    rc, out, err = run(cmd, **kw)
    if rc != 0:
        sys.stderr.write(out.decode(errors="replace") + err.decode(errors="replace"))
        raise SystemExit(f"command failed ({rc}): {' '.join(map(str, cmd))}")
    return out.decode()


def installer_version(text):
    """The MSI version that the release build's installer step gives text, or None."""
    found = importlib.util.spec_from_file_location(
        "windows_installer", Path(__file__).resolve().parents[2] / "cmake" / "windows_installer.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.msi_version(text)


def numeric_version(text):
    """The four numbers Windows shows for a version text."""
    m = re.fullmatch(r"v?(\d+)\.(\d+)\.(\d+)([-+].*)?", text)
    if m and all(int(x) <= 65535 for x in m.groups()[:3]):
        return ".".join(str(int(x)) for x in m.groups()[:3]) + ".0"
    return "0.0.0.0"


def file_version(args, exe):
    """The version resource as Windows reads it: ({numeric field: "A.B.C.D"},
    {string name: value})."""
    rc, out, err = run([args.wine, args.fileversion, exe])
    numbers, strings = {}, {}
    if not check(rc == 0, f"version resource readable in {Path(exe).name}"):
        sys.stderr.write(err.decode(errors="replace"))
        return numbers, strings
    for line in out.decode().splitlines():
        if "\t" in line:
            key, _, value = line.partition("\t")
            strings[key] = value
        else:
            key, _, value = line.partition(" ")
            numbers[key] = value
    return numbers, strings


def reported_versions(args, exe, probe):
    """What the build reports: the probe's line, and the version command's
    line when it is available. Returns the list of lines seen."""
    seen = []
    rc, out, err = run([args.wine, probe])
    check(rc == 0 and err == b"", "version_probe runs cleanly")
    seen.append(out.decode(errors="replace"))
    # The version needs no credential store, so not even a usable backend.
    for backend in (None, "no-such-backend"):
        env = dict(os.environ)
        env.pop("QUORVEL_BACKEND", None)
        if backend is not None:
            env["QUORVEL_BACKEND"] = backend
        rc, out, err = run([args.wine, exe, "version"], env=env)
        check(rc == 0, f"quorvel.exe version exits 0 (QUORVEL_BACKEND={backend})")
        if not args.no_version_command:
            check(err == b"", f"quorvel.exe version writes nothing to stderr ({backend})")
            seen.append(out.decode(errors="replace"))
    return seen


def check_version(args, exe, probe, want, label):
    for line in reported_versions(args, exe, probe):
        check(line == want + "\n", f"{label}: reports {want!r} (got {line!r})")
    numbers, strings = file_version(args, exe)
    check(strings.get("ProductVersion") == want and strings.get("FileVersion") == want,
          f"{label}: version resource strings are {want!r}")
    number = numeric_version(want)
    check(numbers == {"FileVersion": number, "ProductVersion": number},
          f"{label}: numeric versions are {number} ({numbers})")


# --- artifact ------------------------------------------------------------------


def manifest_from_resources(args, exe):
    """The RT_MANIFEST text, decoded from the executable's resources."""
    text = must([args.windres, "-i", exe, "-J", "coff", "-O", "rc"])
    m = re.search(r"^1 24 .*?\nBEGIN\n(.*?)\nEND", text, re.S | re.M)
    if not m:
        return None
    parts = re.findall(r'^\s*"((?:[^"]|"")*)"\s*$', m.group(1), re.M)
    raw = "".join(parts).replace('""', '"')
    return raw.encode().decode("unicode_escape")


def artifact(args):
    exe = Path(args.exe)
    build = Path(args.build_dir)
    want = (build / "generated" / "version.txt").read_text().strip()

    headers = must([args.objdump, "-p", exe])
    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
    check(dlls <= ALLOWED_IMPORTS and "kernel32.dll" in dlls,
          f"imports only {sorted(ALLOWED_IMPORTS)} (has {sorted(dlls)})")
    m = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, re.M)
    flags = int(m.group(1), 16) if m else 0
    # 0x40 relocatable (ASLR), 0x20 high-entropy ASLR, 0x100 no execution of data.
    check(flags & 0x160 == 0x160, f"ASLR and DEP enabled (DllCharacteristics {flags:#x})")
    if args.build_type == "Release":
        sections = must([args.objdump, "-h", exe])
        symbols = must([args.objdump, "-t", exe])
        check(".debug" not in sections and "no symbols" in symbols, "release exe is stripped")

    check_version(args, exe, args.probe, want, "this build")
    _, strings = file_version(args, exe)
    check(strings.get("OriginalFilename") == "quorvel.exe"
          and strings.get("ProductName") == "quorvel"
          and "quorvel developers" in strings.get("LegalCopyright", "")
          and strings.get("FileDescription", "") != "",
          "version resource names the program, its file and its copyright")

    manifest = manifest_from_resources(args, exe)
    if check(manifest is not None, "manifest resource present"):
        root = ET.fromstring(manifest)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1"}
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                          "v3:requestedExecutionLevel", ns)
        check(level is not None and level.get("level") == "asInvoker", "manifest asks asInvoker")
        ids = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
        check(ids == SUPPORTED_OS, "manifest lists Windows 7 to 11 as supported")
        ident = root.find("v1:assemblyIdentity", ns)
        check(ident is not None and ident.get("version") == numeric_version(want),
              "manifest identity carries the numeric version")

    with tempfile.TemporaryDirectory() as tmp:
        prefix = Path(tmp) / "install"
        must([args.cmake, "--install", build, "--prefix", prefix])
        got = sorted(p.name for p in prefix.iterdir())
        check(got == ["LICENSE", "README.md", "quorvel.exe"], f"install puts in place {got}")
        check((prefix / "quorvel.exe").read_bytes() == exe.read_bytes(),
              "installed quorvel.exe is the built one")

        out = Path(tmp) / "package"
        said = must([args.cpack, "-G", "ZIP", "--config", build / "CPackConfig.cmake", "-B", out],
                    cwd=build)
        name = f"quorvel-{want}-windows-x86_64"
        # After the ZIP, the installer: made for a release version only, and
        # for any other one line says why not.
        msi = out / f"{name}.msi"
        if installer_version(want):
            check(msi.is_file() and Path(f"{msi}.sha256").is_file(), f"{msi.name} and its .sha256 made")
        else:
            why = [line for line in said.splitlines() if line.startswith(f"no {msi.name}: ")]
            check(not msi.exists() and len(why) == 1,
                  f"{want} is no release version: no MSI, and one line says why ({why})")
        zip_path = out / f"{name}.zip"
        if check(zip_path.is_file(), f"package {zip_path.name} made"):
            with zipfile.ZipFile(zip_path) as z:
                names = sorted(z.namelist())
                check(names == [f"{name}/LICENSE", f"{name}/README.md", f"{name}/quorvel.exe"],
                      f"package holds quorvel.exe, README.md, LICENSE ({names})")
                check(z.read(f"{name}/quorvel.exe") == exe.read_bytes(),
                      "packaged quorvel.exe is the built one")
                # Fixed form: entries in name order, dated at the sources'
                # time (in UTC, to the two seconds a ZIP holds), no owner.
                epoch = int((build / "generated" / "source_date_epoch.txt").read_text())
                date = time.gmtime(max(epoch, 315532800))[:6]
                date = date[:5] + (date[5] // 2 * 2,)
                infos = z.infolist()
                check([i.filename for i in infos] == names
                      and all(i.date_time == date and i.extra == b"" for i in infos),
                      f"package entries in name order, dated {date}, without owners")
            sums = (out / f"{name}.zip.sha256").read_text().split()
            check(sums[0] == hashlib.sha256(zip_path.read_bytes()).hexdigest(),
                  "package checksum matches")


# --- builds --------------------------------------------------------------------

GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull,
               GIT_AUTHOR_NAME="test", GIT_AUTHOR_EMAIL="test@example.invalid",
               GIT_COMMITTER_NAME="test", GIT_COMMITTER_EMAIL="test@example.invalid")
# Builds take their time stamps from the sources here, not from the caller,
# and sign with the tests' certificates only.
GIT_ENV.pop("SOURCE_DATE_EPOCH", None)
for name in ("QUORVEL_SIGNING_CERTIFICATE", "QUORVEL_SIGNING_KEY", "QUORVEL_SIGNING_KEY_PASSWORD"):
    GIT_ENV.pop(name, None)


def git(repo, *argv):
    return must(["git", "-C", repo, *argv], env=GIT_ENV).strip()


def copy_sources(source, dest):
    """The project's files as a checkout would have them, without build output."""
    rc, out, _ = run(["git", "-C", source, "ls-files", "-z", "-co", "--exclude-standard"],
                     env=GIT_ENV)
    if rc == 0:
        for rel in filter(None, out.decode().split("\0")):
            src = Path(source) / rel
            if src.is_file():
                (dest / rel).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(src, dest / rel)
    else:
        shutil.copytree(source, dest, ignore=shutil.ignore_patterns(
            "build", ".git", ".cache", "__pycache__"), dirs_exist_ok=True)


def build(args, src, *, only_build_info=True, refreshed=True, label=""):
    """Builds quorvel.exe and the probe. With only_build_info, checks that
    nothing but the build information and the resources was recompiled, and
    that the build information was (refreshed) or was not recompiled."""
    out = must([args.cmake, "--build", "--preset", "windows", "-j2", "--target", "quorvel",
                "version_probe"], cwd=src, env=GIT_ENV, timeout=1800)
    compiled = [line.split()[-1] for line in out.splitlines() if " Building " in line]
    if only_build_info:
        extra = [c for c in compiled
                 if not c.endswith(("/build_info.cpp.obj", "/quorvel.rc.res"))]
        check(not extra, f"{label}: only the build information recompiled (also {extra})")
        check(any(c.endswith("/build_info.cpp.obj") for c in compiled) == refreshed,
              f"{label}: build information " + ("refreshed" if refreshed else "unchanged"))


def script_build_info(args, src, out_dir):
    """Runs the build-information step alone on a source tree; returns the
    generated C++ and the resolved version."""
    out_dir.mkdir(parents=True, exist_ok=True)
    must([args.cmake, f"-DSOURCE_DIR={src}", f"-DBINARY_DIR={src}/build",
          f"-DOUTPUT_DIR={out_dir}", f"-DGIT_EXECUTABLE={shutil.which('git')}",
          "-DWINDOWS_RESOURCES=ON", "-P", Path(src) / "cmake" / "build_info.cmake"], env=GIT_ENV)
    return (out_dir / "build_info.cpp").read_text(), (out_dir / "version.txt").read_text().strip()


def builds(args):
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    src = work / "src"
    src.mkdir(parents=True)
    copy_sources(args.source, src)
    git(src, "init", "-q")
    git(src, "add", "-A")
    git(src, "commit", "-q", "-m", "import")
    exe = src / "build" / "windows" / "quorvel.exe"
    probe = src / "build" / "windows" / "tests" / "version_probe.exe"

    # A developer build from a git checkout.
    must([args.cmake, "--preset", "windows"], cwd=src, env=GIT_ENV)
    build(args, src, only_build_info=False)
    head = git(src, "rev-parse", "HEAD")
    check_version(args, exe, probe, "g" + head[:7], "clean checkout")

    with open(src / "README.md", "a") as f:
        f.write("\nA local change.\n")
    build(args, src, label="modified file")
    check_version(args, exe, probe, "g" + head[:7] + "-dirty", "modified checkout")

    git(src, "checkout", "-q", "--", "README.md")
    (src / "notes.txt").write_text("untracked\n")
    # Still modified: the recorded information stays the same, so does the build.
    build(args, src, refreshed=False, label="untracked file")
    check_version(args, exe, probe, "g" + head[:7] + "-dirty", "untracked file")

    (src / "notes.txt").unlink()
    build(args, src, label="clean again")
    check_version(args, exe, probe, "g" + head[:7], "clean again")

    with open(src / "README.md", "a") as f:
        f.write("\nA committed change.\n")
    git(src, "commit", "-q", "-am", "change")
    head = git(src, "rev-parse", "HEAD")
    build(args, src, label="new commit")
    check_version(args, exe, probe, "g" + head[:7], "new commit")

    # A release build stamps its version, whatever the checkout says.
    (src / "notes.txt").write_text("untracked\n")
    must([args.cmake, "--preset", "windows", "-DQUORVEL_VERSION=v0.3.1"], cwd=src, env=GIT_ENV)
    build(args, src, label="stamped")
    check_version(args, exe, probe, "v0.3.1", "stamped build")
    (src / "notes.txt").unlink()

    # A stamp that could not be written into the program is refused.
    rc, out, err = run([args.cmake, "-S", src, "-B", work / "bad", "-G", "Ninja",
                        "-DQUORVEL_TESTS=OFF", '-DQUORVEL_VERSION=v1 "x'], env=GIT_ENV)
    check(rc != 0 and b"QUORVEL_VERSION may only contain" in out + err,
          "a stamp with unusable characters is refused")

    # Source archives: `git archive` writes the tag into VERSION.
    git(src, "tag", "v0.3.1")
    for ref, want_main in (("HEAD", "v0.3.1"), (None, None)):
        if ref is None:
            with open(src / "README.md", "a") as f:
                f.write("\nAfter the release.\n")
            git(src, "commit", "-q", "-am", "after")
            ref = "HEAD"
            want_main = "v0.3.1-1-g" + git(src, "rev-parse", "--short", "HEAD")
        tar = work / "archive.tar"
        must(["git", "-C", src, "archive", "-o", tar, "--prefix", "quorvel/", ref], env=GIT_ENV)
        dest = work / ("archive-" + want_main)
        with tarfile.open(tar) as t:
            t.extractall(dest)
        tree = dest / "quorvel"
        commit_time = git(src, "show", "-s", "--format=%ct", ref)
        check((tree / "VERSION").read_text() == f"{want_main}\n{commit_time}\n",
              f"archive VERSION holds {want_main} and the commit's time")
        cpp, resolved = script_build_info(args, tree, dest / "out")
        check((dest / "out" / "source_date_epoch.txt").read_text() == commit_time + "\n",
              "archive build: dated at the commit's time")
        check(f'BuildInfo{{"{want_main}", {{' in cpp and "vcs." not in cpp,
              f"archive build: main version {want_main}, no revision")
        check(resolved == want_main, f"archive build reports {want_main} ({resolved})")
        check("FILEVERSION 0,3,1,0" in (dest / "out" / "quorvel.rc").read_text(),
              "archive build: numeric version 0.3.1.0")

    # Neither a checkout nor an archive: nothing to go by.
    plain = work / "plain"
    copy_sources(src, plain)
    cpp, resolved = script_build_info(args, plain, work / "plain-out")
    check('BuildInfo{"(devel)", {' in cpp and "vcs." not in cpp and resolved == "dev",
          f"plain source tree: (devel), no revision, reports dev ({resolved})")
    check((work / "plain-out" / "source_date_epoch.txt").read_text() == "315532800\n",
          "plain source tree: dated 1980-01-01, the earliest a ZIP holds")

    if not failures and not args.keep:
        shutil.rmtree(work, ignore_errors=True)


# --- reproducible -------------------------------------------------------------

# The Windows release's manifests name its files here.
RELEASE_URL = "https://downloads.example.org/quorvel"
# What each preset's release build ships, relative to its build directory
# (glob patterns): the same files with the same bytes from either clone.
SHIPPED = {
    "windows": ["quorvel.exe", "quorvel-*.zip", "quorvel-*.zip.sha256", "quorvel-*.msi",
                "quorvel-*.msi.sha256", "manifests/winget/quorvel.quorvel.yaml",
                "manifests/winget/quorvel.quorvel.locale.en-US.yaml",
                "manifests/winget/quorvel.quorvel.installer.yaml", "manifests/scoop/quorvel.json"],
    "linux": ["quorvel", "quorvel_*.deb"],
}


def release_build(args, src, umask, tz, settings=(), env=None):
    """A release build as the README describes it: stamped, then packaged."""
    env = dict(GIT_ENV, TZ=tz, **(env or {}))
    old = os.umask(umask)
    try:
        must([args.cmake, "--preset", args.preset, "-DQUORVEL_TESTS=OFF",
              f"-DQUORVEL_VERSION={args.version}", *settings], cwd=src, env=env)
        must([args.cmake, "--build", "--preset", args.preset, "-j2", "--target", "package"],
             cwd=src, env=env, timeout=1800)
    finally:
        os.umask(old)
    build_dir = src / "build" / args.preset
    files = {}
    for pattern in SHIPPED[args.preset]:
        found = sorted(build_dir.glob(pattern))
        if check(len(found) == 1, f"{src}: one {pattern} ({[f.name for f in found]})"):
            files[found[0].name] = found[0].read_bytes()
    return files


def reproducible(args):
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if args.from_builds:
        # The checkout of `builds`, as it left it: every change committed,
        # its build a stamped one of the same preset.
        first = Path(args.from_builds) / "src"
        check(git(first, "status", "--porcelain") == "", f"{first} holds no uncommitted change")
    else:
        first = work / "a" / "quorvel"
        first.mkdir(parents=True)
        copy_sources(args.source, first)
        git(first, "init", "-q")
        git(first, "add", "-A")
        git(first, "commit", "-q", "-m", "release")
    git(first, "tag", args.version)
    # A user's clone of the tag, at a longer path, built later.
    second = work / "elsewhere" / "clone" / "quorvel"
    second.parent.mkdir(parents=True)
    must(["git", "clone", "-q", "--branch", args.version, first, second], env=GIT_ENV)

    # The Windows release signed (by the build settings in one clone, by the
    # environment in the other) and published at a URL of its own.
    settings, a_settings, b_env = [], [], {}
    if args.preset == "windows":
        keys = work / "keys"
        keys.mkdir()
        cert, key = make_certificate(keys, "release")
        settings = [f"-DQUORVEL_RELEASE_URL={RELEASE_URL}"]
        a_settings = [f"-DQUORVEL_SIGNING_CERTIFICATE={cert}", f"-DQUORVEL_SIGNING_KEY={key}"]
        b_env = {"QUORVEL_SIGNING_CERTIFICATE": str(cert), "QUORVEL_SIGNING_KEY": str(key)}
    a = release_build(args, first, 0o022, "UTC", settings + a_settings)
    b = release_build(args, second, 0o077, "Pacific/Kiritimati", settings, b_env)
    check(sorted(a) == sorted(b), f"both builds ship {sorted(a)} (and {sorted(b)})")
    for name in sorted(set(a) & set(b)):
        digest = hashlib.sha256(a[name]).hexdigest()
        if check(a[name] == b[name], f"{name} is the same in both builds"):
            print(f"      sha256 {digest}  {name}")
        else:
            keep = work / "differing"
            keep.mkdir(exist_ok=True)
            (keep / ("a-" + name)).write_bytes(a[name])
            (keep / ("b-" + name)).write_bytes(b[name])
            print(f"      both kept in {keep}")
    if args.preset == "windows":
        build_dir = first / "build" / "windows"
        name = f"quorvel-{args.version}-windows-x86_64"
        with zipfile.ZipFile(build_dir / f"{name}.zip") as z:
            (work / "packaged.exe").write_bytes(z.read(f"{name}/quorvel.exe"))
        for path in (work / "packaged.exe", build_dir / f"{name}.msi"):
            rc, _, _ = run(["osslsigncode", "verify", "-CAfile", cert, "-in", path])
            check(rc == 0, f"{path.name} is signed by the release certificate")
        check_manifests(build_dir / "manifests", zip_path=build_dir / f"{name}.zip",
                        msi_path=build_dir / f"{name}.msi", version=args.version,
                        base_url=RELEASE_URL,
                        epoch=int((build_dir / "generated" / "source_date_epoch.txt").read_text()))
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
        if args.from_builds:
            shutil.rmtree(args.from_builds, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = p.add_subparsers(dest="what", required=True)
    for name in ("artifact", "builds"):
        s = sub.add_parser(name)
        s.add_argument("--wine", required=True)
        s.add_argument("--fileversion", required=True)
        s.add_argument("--cmake", required=True)
        s.add_argument("--no-version-command", action="store_true")
    a = sub.choices["artifact"]
    for opt in ("--exe", "--probe", "--build-dir", "--build-type", "--objdump", "--windres",
                "--cpack"):
        a.add_argument(opt, required=True)
    b = sub.choices["builds"]
    b.add_argument("--source", required=True)
    b.add_argument("--work", required=True)
    b.add_argument("--keep", action="store_true",
                   help="keep the checkout and its build for `reproducible --from`")
    r = sub.add_parser("reproducible")
    r.add_argument("--cmake", required=True)
    r.add_argument("--preset", required=True, choices=sorted(SHIPPED))
    r.add_argument("--source", required=True)
    r.add_argument("--work", required=True)
    r.add_argument("--version", default="v9.8.7")
    r.add_argument("--from", dest="from_builds", metavar="WORK",
                   help="the first build: the checkout that `builds --keep --work WORK` left")
    args = p.parse_args()
    {"artifact": artifact, "builds": builds, "reproducible": reproducible}[args.what](args)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())

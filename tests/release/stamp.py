#!/usr/bin/env python3
"""Stamps a copy of a Windows build's quorvel.exe with a release version,
without a new build: the build-information step runs again with the version
into a folder of its own, then build_info.cpp and the resources are compiled
and quorvel.exe linked with the build's own commands (ninja -t commands), the
other objects as they are.

  stamp.py --build-dir build/windows --version v0.9.0 --out DIR

writes DIR/quorvel.exe, the same bytes as a build configured with
-DQUORVEL_VERSION=v0.9.0 (DIR/generated holds what the step recorded). DIR
must lie inside the build directory, whose path the compiler leaves out of
the objects. Seconds, where a new build takes minutes.
"""
import argparse
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path


def cache_value(build, name):
    m = re.search(rf"^{name}:[A-Z]+=(.*)$", (build / "CMakeCache.txt").read_text(), re.M)
    if not m:
        raise SystemExit(f"stamp.py: {name} is not in {build}/CMakeCache.txt")
    return m.group(1)


def replaced(line, old, new):
    if old not in line:
        raise SystemExit(f"stamp.py: the build's command no longer holds {old!r}:\n{line}")
    return line.replace(old, new)


def sh(line, cwd):
    done = subprocess.run(line, shell=True, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit(f"stamp.py: failed ({done.returncode}): {line}")


def stamp(build, version, out):
    """Writes out/quorvel.exe stamped with version; returns its path."""
    build, out = Path(build).resolve(), Path(out).resolve()
    if build not in out.parents:
        raise SystemExit(f"stamp.py: {out} is not inside {build}")
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    generated, own = build / "generated", out / "generated"
    ninja = cache_value(build, "CMAKE_MAKE_PROGRAM")
    commands = subprocess.run([ninja, "-C", build, "-t", "commands", "quorvel.exe"],
                              capture_output=True, text=True, check=True).stdout.splitlines()

    def command(marker):
        found = [line for line in commands if marker in line]
        if len(found) != 1:
            raise SystemExit(f"stamp.py: {len(found)} commands of the build hold {marker!r}")
        return found[0]

    info = command("build_info.cmake")
    info = replaced(info, shlex.quote(f"-DOUTPUT_DIR={generated}"), shlex.quote(f"-DOUTPUT_DIR={own}"))
    info = re.sub(r"(-DSTAMPED_VERSION=)\S*", lambda m: m.group(1) + shlex.quote(version), info)
    sh(info, build)

    obj = "CMakeFiles/quorvel_core.dir/generated/build_info.cpp.obj"
    compile_line = replaced(command(f"-o {obj}"), f"{generated}/build_info.cpp",
                            f"{own}/build_info.cpp")
    sh(replaced(compile_line, obj, f"{out}/build_info.cpp.obj"), build)

    res = "CMakeFiles/quorvel.dir/generated/quorvel.rc.res"
    rc = replaced(command(f"{generated}/quorvel.rc "), f"{generated}/quorvel.rc", f"{own}/quorvel.rc")
    sh(replaced(rc, f" {res}", f" {out}/quorvel.rc.res"), build)

    # The library with the new build information in place of the old.
    shutil.copy(build / "libquorvel_core.a", out / "libquorvel_core.a")
    sh(shlex.join([cache_value(build, "CMAKE_AR"), "r", str(out / "libquorvel_core.a"),
                   str(out / "build_info.cpp.obj")]), build)

    link = command(" -o quorvel.exe ")
    for old, new in ((f" {res} ", f" {out}/quorvel.rc.res "),
                     (" libquorvel_core.a ", f" {out}/libquorvel_core.a "),
                     (" -o quorvel.exe ", f" -o {out}/quorvel.exe "),
                     ("--out-implib,libquorvel.dll.a", f"--out-implib,{out}/libquorvel.dll.a")):
        link = replaced(link, old, new)
    sh(link, build)
    return out / "quorvel.exe"


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    print(stamp(args.build_dir, args.version, args.out))


if __name__ == "__main__":
    main()

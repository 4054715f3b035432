#!/usr/bin/env python3
"""Booted Wine prefixes to copy from: a new prefix takes 10-20 s of a busy
machine, a copy of a booted one about a second.

  template.py make TEMPLATE   boot a prefix at TEMPLATE and wait until its
                              server has saved everything and exited
  template.py copy TEMPLATE PREFIX
                              a prefix of its own at PREFIX, copied from
                              TEMPLATE (which is left as it is)

tests/wine/run makes its prefixes so when QUORVEL_TEST_WINE_TEMPLATE names
a template, and msi_test.py gives each scenario one.
"""
import errno
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


def make(path):
    """Boots a prefix at path; returns the seconds it took."""
    path = Path(path)
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    env = dict(os.environ, WINEPREFIX=str(path), **ENV)
    started = time.monotonic()
    subprocess.run(["wine", "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                   capture_output=True, check=True, timeout=600)
    # The registry reaches its files only when the server saves it, at the
    # latest when it exits.
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=600)
    return time.monotonic() - started


def copy(template, path):
    """Copies template to path (replacing what is there)."""
    template, path = Path(template), Path(path)
    shutil.rmtree(path, ignore_errors=True)
    system = template / "drive_c" / "windows" / "system32"

    # Wine's own DLLs, nine tenths of a prefix, are never written once the
    # prefix is made (the same Wine does not update them): linked where the
    # file system allows it. Everything else, the registry among it, is
    # copied.
    def copy_file(src, dst):
        if Path(src).is_relative_to(system):
            try:
                os.link(src, dst)
                return dst
            except OSError as e:
                if e.errno not in (errno.EXDEV, errno.EPERM, errno.EMLINK):
                    raise
        return shutil.copy2(src, dst)

    shutil.copytree(template, path, symlinks=True, copy_function=copy_file)


def main():
    what = sys.argv[1:2]
    if what == ["make"] and len(sys.argv) == 3:
        print(f"template prefix booted in {make(sys.argv[2]):.0f} s")
    elif what == ["copy"] and len(sys.argv) == 4:
        copy(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a package again so that the same files always give the same bytes,
whoever packs them, where, when and with which umask:

  reproducible_package.py zip ARCHIVE EPOCH
  reproducible_package.py deb PACKAGE

zip: entries in byte order of their names; each dated EPOCH (seconds since
1970, written as UTC, at least 1980-01-01, the earliest a ZIP can hold); mode
755 for directories and executable files, 644 for other files; no owner, no
extra fields; contents compressed at level 9.

deb: the three members of the ar archive get mode 644; their times and owners
are fixed already, and so is everything inside them.
"""
import os
import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01T00:00:00Z


def rewrite_zip(path, epoch):
    date = time.gmtime(max(epoch, ZIP_EARLIEST))[:6]
    with zipfile.ZipFile(path) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    entries.sort(key=lambda e: e[0].filename.encode())
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as out:
        for old, data in entries:
            info = zipfile.ZipInfo(old.filename, date_time=date)
            info.create_system = 3  # Unix: the mode below is meaningful
            if old.is_dir():
                info.external_attr = (0o40755 << 16) | 0x10  # and the MS-DOS directory flag
                info.compress_type = zipfile.ZIP_STORED
            else:
                executable = (old.external_attr >> 16) & 0o111
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, data, compresslevel=9)
    os.replace(tmp, path)


def rewrite_deb(path):
    # An ar archive: "!<arch>\n", then per member a 60-byte header (name 16,
    # time 12, owner 6, group 6, mode 8, size 10, "`\n") and the data, padded
    # to an even length.
    data = bytearray(open(path, "rb").read())
    if data[:8] != b"!<arch>\n":
        raise SystemExit(f"{path} is not an ar archive")
    pos = 8
    while pos + 60 <= len(data):
        header = data[pos:pos + 60]
        if header[58:60] != b"`\n":
            raise SystemExit(f"{path}: bad member header at {pos}")
        data[pos + 40:pos + 48] = b"100644  "
        size = int(header[48:58].decode().strip())
        pos += 60 + size + (size & 1)
    open(path, "wb").write(data)


def main():
    if sys.argv[1:2] == ["zip"] and len(sys.argv) == 4:
        rewrite_zip(sys.argv[2], int(sys.argv[3] or ZIP_EARLIEST))
    elif sys.argv[1:2] == ["deb"] and len(sys.argv) == 3:
        rewrite_deb(sys.argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()

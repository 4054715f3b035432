#!/usr/bin/env python3
"""Writes a ZIP archive again so that the same files always give the same
bytes, whoever packs them, where and when:

  reproducible_zip.py ARCHIVE EPOCH

Entries in byte order of their names; each dated EPOCH (seconds since 1970,
written as UTC, at least 1980-01-01, the earliest a ZIP can hold); mode 755
for directories and executable files, 644 for other files; no owner, no
extra fields; contents compressed at level 9.
"""
import os
import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01T00:00:00Z


def main():
    path, epoch = sys.argv[1], int(sys.argv[2] or ZIP_EARLIEST)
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


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Signing a Windows release: packs the build (cpack) as release v0.4.1 with
a throwaway self-signed code-signing certificate, given as packing settings
and as environment variables, and checks:

- without a certificate nothing is signed;
- the ZIP's quorvel.exe, the MSI and the quorvel.exe inside it are signed:
  osslsigncode verifies each with the certificate as the CA, and no longer
  after one byte of it changed; the MSI's .sha256 and the manifests are the
  signed MSI's; the build's own quorvel.exe stays as built;
- the signed MSI installs (under Wine, in a prefix of its own), and the
  installed quorvel.exe verifies and runs;
- signing is reproducible: the same certificate gives the same bytes, from
  an encrypted key or the same key in the clear, in any time zone; and the
  signed quorvel.exe's signature, put on the unsigned one, gives its bytes;
- the key's password reaches osslsigncode through a pipe: it is on no
  command line that osslsigncode is given and in no file that packing
  leaves behind;
- a key that does not match, a missing or wrong password, a missing
  osslsigncode, half a setting, a relative path, and an osslsigncode that
  fails half-way (on the program or on the MSI) each stop the packing with a
  clear reason, leave no package and no half-signed file.

  signing_test.py --build-dir DIR --cpack CPACK --wine RUN
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

from checking import check, exit_status
from manifest_checks import check_manifests, UNPUBLISHED_URL
from packing import make_certificate, pack

VERSION = "v0.4.1"
NAME = f"quorvel-{VERSION}-windows-x86_64"
PASSWORD = "correct horse battery staple"
def must(cmd, **kw):
    r = subprocess.run([str(c) for c in cmd], stdin=subprocess.DEVNULL, capture_output=True, **kw)
    if r.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {r.stderr.decode(errors='replace')}")
    return r.stdout


def make_keys(d):
    """The test certificate, its key in the clear and encrypted, and the key
    of another certificate."""
    make_certificate(d, "test")
    make_certificate(d, "other")
    # The password on this command line is the test's own business.
    must(["openssl", "pkey", "-in", d / "test.key", "-aes256", "-passout", f"pass:{PASSWORD}",
          "-out", d / "encrypted.key"])


def verifies(certificate, path):
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", path],
                       stdin=subprocess.DEVNULL, capture_output=True)
    return r.returncode == 0


def packaged(out):
    """(the ZIP's quorvel.exe, the MSI, the MSI's quorvel.exe), as bytes."""
    zip_path, msi = out / f"{NAME}.zip", out / f"{NAME}.msi"
    if not check(zip_path.is_file() and msi.is_file(), f"{out.name}: packed, ZIP and MSI"):
        return b"", b"", b""
    with zipfile.ZipFile(zip_path) as z:
        from_zip = z.read(f"{NAME}/quorvel.exe")
    extracted = out / "extracted"
    must(["msiextract", "-C", extracted, msi])
    from_msi = [p.read_bytes() for p in extracted.rglob("quorvel.exe")]
    return from_zip, msi.read_bytes(), from_msi[0] if len(from_msi) == 1 else b""


def verifies_only_whole(certificate, data, path):
    """Whether `data`, written at `path`, verifies, and no longer does with
    one byte changed."""
    path.write_bytes(data)
    whole = verifies(certificate, path)
    changed = bytearray(data)
    changed[len(changed) // 2] ^= 0x01
    path.write_bytes(changed)
    return whole and not verifies(certificate, path)


def installed_under_wine(args, tmp, msi):
    """Installs the MSI into a Wine prefix of its own; returns the installed
    quorvel.exe's bytes and what it printed for `version`."""
    env = dict(os.environ, QUORVEL_TEST_WINEPREFIX=str(tmp / "prefix"))

    def wine(*argv):
        return subprocess.run([args.wine, *map(str, argv)], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True)

    try:
        r = wine("msiexec", "/i", "Z:" + str(msi).replace("/", "\\"), "/qn")
        if not check(r.returncode == 0, f"the signed MSI installs ({r.returncode})"):
            return b"", b""
        exe = list((tmp / "prefix" / "drive_c" / "users").glob(
            "*/AppData/Local/Programs/quorvel/quorvel.exe"))
        if not check(len(exe) == 1, f"quorvel.exe installed under %LOCALAPPDATA% ({exe})"):
            return b"", b""
        return exe[0].read_bytes(), wine(exe[0], "version").stdout
    finally:
        subprocess.run([args.wine, "--shutdown"], env=env, stdin=subprocess.DEVNULL)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_SIGNING_")}
    env.update(extra)
    return env


def signing_settings(certificate, key):
    return {"CPACK_QUORVEL_SIGNING_CERTIFICATE": certificate, "CPACK_QUORVEL_SIGNING_KEY": key}


def files_holding(root, text):
    """Files under root whose bytes hold text."""
    needle = text.encode()
    return [p for p in Path(root).rglob("*") if p.is_file() and needle in p.read_bytes()]


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build-dir", required=True)
    p.add_argument("--cpack", required=True)
    p.add_argument("--wine", required=True)
    args = p.parse_args()
    build = Path(args.build_dir).resolve()
    built = (build / "quorvel.exe").read_bytes()

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        keys = tmp / "keys"
        keys.mkdir()
        make_keys(keys)
        cert = keys / "test.crt"
        # osslsigncode as packing calls it, its arguments and environment
        # written down.
        argv_log = tmp / "osslsigncode-arguments"
        recording = tmp / "osslsigncode"
        recording.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >>"{argv_log}"\n'
                             f'env >>"{argv_log}"\nexec osslsigncode "$@"\n')
        recording.chmod(0o755)

        def run_pack(name, settings=None, env=None):
            rc, said = pack(args.cpack, build, tmp / name, settings=settings, env=env,
                            version=VERSION)
            return rc, said, tmp / name

        rc, said, out = run_pack("unsigned", env=clean_env())
        unsigned = packaged(out)
        from_zip, _, from_msi = unsigned
        check(rc == 0 and from_zip == built and from_msi == built,
              "without a certificate, the ZIP and the MSI hold quorvel.exe as built")
        check(not verifies(cert, out / f"{NAME}.msi"), "without a certificate, no signed MSI")

        rc, said, out = run_pack(
            "password", settings={"CPACK_QUORVEL_OSSLSIGNCODE": recording},
            env=clean_env(QUORVEL_SIGNING_CERTIFICATE=str(cert),
                          QUORVEL_SIGNING_KEY=str(keys / "encrypted.key"),
                          QUORVEL_SIGNING_KEY_PASSWORD=PASSWORD))
        if not check(rc == 0, "packs, signed from the environment with an encrypted key"):
            print(said)
        signed = packaged(out)
        for what, data in zip(("the ZIP's quorvel.exe", "the MSI", "the MSI's quorvel.exe"),
                              signed):
            check(verifies_only_whole(cert, data, tmp / "probe"),
                  f"{what} verifies with the certificate as CA, and no longer with one byte "
                  "changed")
        check(signed[0] == signed[2], "the MSI holds the ZIP's signed quorvel.exe")
        msi = out / f"{NAME}.msi"
        epoch = int((build / "generated" / "source_date_epoch.txt").read_text())
        said = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", msi],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
        # As OpenSSL prints a time: the day padded with a space.
        t = time.gmtime(epoch)
        when = time.strftime(f"%b {t.tm_mday:2d} %H:%M:%S %Y GMT", t)
        check(f"Signing time: {when}" in said, f"the MSI is signed at the sources' time, {when}")
        check((out / f"{NAME}.msi.sha256").read_text()
              == f"{hashlib.sha256(signed[1]).hexdigest()}  {msi.name}\n",
              "the MSI's .sha256 is the signed MSI's")
        check_manifests(out / "manifests", zip_path=out / f"{NAME}.zip", msi_path=msi,
                        version=VERSION, base_url=UNPUBLISHED_URL, epoch=epoch)
        check((build / "quorvel.exe").read_bytes() == built,
              "the build's quorvel.exe stays unsigned")
        check(any(line == "-readpass" for line in argv_log.read_text().splitlines()),
              "the password went by -readpass")
        check(PASSWORD not in argv_log.read_text(),
              "the password is on no command line and not in osslsigncode's environment")
        check(not files_holding(out, PASSWORD), "no file that packing left holds the password")

        exe, said = installed_under_wine(args, tmp, msi)
        (tmp / "probe").write_bytes(exe)
        check(exe == signed[0] and verifies(cert, tmp / "probe"),
              "the installed quorvel.exe is the signed one and verifies")
        want = (build / "generated" / "version.txt").read_bytes()
        check(said.replace(b"\r\n", b"\n") == want,
              f"the installed quorvel.exe runs and reports its version ({said!r})")

        # How a signed release is checked against a rebuild, which has no key:
        # quorvel.exe's signature put on the rebuilt one gives its bytes.
        (tmp / "plain.exe").write_bytes(unsigned[0])
        (tmp / "signed.exe").write_bytes(signed[0])
        must(["osslsigncode", "extract-signature", "-in", tmp / "signed.exe",
              "-out", tmp / "signature"])
        subprocess.run(["osslsigncode", "attach-signature", "-sigin", tmp / "signature",
                        "-CAfile", cert, "-in", tmp / "plain.exe", "-out", tmp / "attached.exe"],
                       stdin=subprocess.DEVNULL, capture_output=True)
        check((tmp / "attached.exe").is_file()
              and (tmp / "attached.exe").read_bytes() == signed[0],
              "quorvel.exe's signature on the unsigned one gives the signed bytes")

        rc, said, out = run_pack("settings", settings=signing_settings(cert, keys / "test.key"),
                                 env=clean_env(TZ="Pacific/Kiritimati"))
        again = packaged(out)
        differ = [what for what, x, y in zip(("ZIP's quorvel.exe", "MSI", "MSI's quorvel.exe"),
                                             again, signed) if x != y]
        check(rc == 0 and not differ,
              "signed by the packing settings, with the key in the clear and in another time "
              f"zone: the same bytes (differ: {differ})")

        # An osslsigncode that writes half a file and fails, on every file, or
        # only on the MSI (the program is signed).
        half_done = 'for a; do out=$a; done\necho half >"$out"\nexit 3\n'
        (tmp / "half-done").write_text("#!/bin/sh\n" + half_done)
        (tmp / "half-done-msi").write_text(
            '#!/bin/sh\nfor a; do :; done\n'
            'case "$a" in *.msi.signing) ;; *) exec osslsigncode "$@";; esac\n' + half_done)
        for name in ("half-done", "half-done-msi"):
            (tmp / name).chmod(0o755)
        signed_by_env = dict(QUORVEL_SIGNING_CERTIFICATE=str(cert),
                             QUORVEL_SIGNING_KEY=str(keys / "test.key"))
        refusals = [
            ("a key that is not the certificate's",
             signing_settings(cert, keys / "other.key"), {},
             f"the key {keys / 'other.key'} does not match the certificate {cert}"),
            ("an encrypted key without its password",
             signing_settings(cert, keys / "encrypted.key"), {},
             "needs its password in QUORVEL_SIGNING_KEY_PASSWORD"),
            ("a wrong password", signing_settings(cert, keys / "encrypted.key"),
             {"QUORVEL_SIGNING_KEY_PASSWORD": "wrong"},
             "needs its password in QUORVEL_SIGNING_KEY_PASSWORD"),
            ("no osslsigncode", {"CPACK_QUORVEL_OSSLSIGNCODE": tmp / "nowhere" / "osslsigncode"},
             signed_by_env, "osslsigncode is needed to sign quorvel.exe"),
            ("an osslsigncode that fails half-way",
             {"CPACK_QUORVEL_OSSLSIGNCODE": tmp / "half-done"}, signed_by_env,
             "could not sign quorvel.exe (osslsigncode exited with 3)"),
            ("an osslsigncode that fails half-way on the MSI",
             {"CPACK_QUORVEL_OSSLSIGNCODE": tmp / "half-done-msi"}, signed_by_env,
             f"could not sign {NAME}.msi (osslsigncode exited with 3)"),
            ("a certificate without its key", {},
             {"QUORVEL_SIGNING_CERTIFICATE": str(cert)},
             "QUORVEL_SIGNING_CERTIFICATE and QUORVEL_SIGNING_KEY go together"),
            ("a relative path", signing_settings("test.crt", keys / "test.key"), {},
             "QUORVEL_SIGNING_CERTIFICATE must be an absolute path"),
        ]
        for i, (what, settings, env, reason) in enumerate(refusals):
            rc, said, out = run_pack(f"refused-{i}", settings=settings, env=clean_env(**env))
            # CMake wraps its messages: compare the words.
            check(rc != 0 and " ".join(reason.split()) in " ".join(said.split()),
                  f"{what}: packing stops and says why ({reason})")
            left = sorted(p.name for p in out.iterdir()
                          if p.name not in ("CPackConfig.cmake", "version.txt", "_CPack_Packages"))
            check(not left, f"{what}: no package left ({left})")
            half = [p.name for p in out.rglob("*.signing")]
            check(not half, f"{what}: no half-signed file ({half})")

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())

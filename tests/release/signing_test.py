#!/usr/bin/env python3
"""Signing a Windows release: packs the build (cpack) with a throwaway
self-signed code-signing certificate, given as packing settings and as
environment variables, and checks:

- without a certificate nothing is signed;
- the ZIP's quorvel.exe is signed: osslsigncode verifies it with the
  certificate as the CA, and no longer after one byte of it changed; it
  still runs (under Wine); the build's own quorvel.exe stays as built;
- signing is reproducible: the same certificate gives the same bytes, from
  an encrypted key or the same key in the clear, in any time zone;
- the key's password reaches osslsigncode through a pipe: it is on no
  command line that osslsigncode is given and in no file that packing
  leaves behind;
- a key that does not match, a missing or wrong password, a missing
  osslsigncode, half a setting, a relative path, and an osslsigncode that
  fails half-way each stop the packing with a clear reason, leave no package
  and no half-signed file.

  signing_test.py --build-dir DIR --cpack CPACK --wine RUN
"""
import argparse
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from packing import pack

PASSWORD = "correct horse battery staple"
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def must(cmd, **kw):
    r = subprocess.run([str(c) for c in cmd], stdin=subprocess.DEVNULL, capture_output=True, **kw)
    if r.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {r.stderr.decode(errors='replace')}")
    return r.stdout


def make_keys(d):
    """A self-signed code-signing certificate, its key in the clear and
    encrypted, and a key of another certificate."""
    for name in ("test", "other"):
        must(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "30", "-nodes",
              "-keyout", d / f"{name}.key", "-out", d / f"{name}.crt", "-subj", f"/CN={name}",
              "-addext", "extendedKeyUsage=codeSigning"])
    # The password on this command line is the test's own business.
    must(["openssl", "pkey", "-in", d / "test.key", "-aes256", "-passout", f"pass:{PASSWORD}",
          "-out", d / "encrypted.key"])


def verifies(certificate, path):
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", path],
                       stdin=subprocess.DEVNULL, capture_output=True)
    return r.returncode == 0


def packaged_exe(out):
    zips = sorted(out.glob("quorvel-*.zip"))
    if not check(len(zips) == 1, f"{out.name}: one ZIP ({[z.name for z in zips]})"):
        return b""
    with zipfile.ZipFile(zips[0]) as z:
        return z.read(next(n for n in z.namelist() if n.endswith("/quorvel.exe")))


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
        # osslsigncode as packing calls it, its arguments written down.
        argv_log = tmp / "osslsigncode-arguments"
        recording = tmp / "osslsigncode"
        recording.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >>"{argv_log}"\n'
                             'exec osslsigncode "$@"\n')
        recording.chmod(0o755)

        def run_pack(name, settings=None, env=None):
            rc, said = pack(args.cpack, build, tmp / name, settings=settings, env=env)
            return rc, said, tmp / name

        rc, said, out = run_pack("unsigned", env=clean_env())
        check(rc == 0 and packaged_exe(out) == built,
              "without a certificate, the ZIP holds quorvel.exe as built")

        rc, said, out = run_pack(
            "password", settings={"CPACK_QUORVEL_OSSLSIGNCODE": recording},
            env=clean_env(QUORVEL_SIGNING_CERTIFICATE=str(cert),
                          QUORVEL_SIGNING_KEY=str(keys / "encrypted.key"),
                          QUORVEL_SIGNING_KEY_PASSWORD=PASSWORD))
        signed = packaged_exe(out) if check(rc == 0, "packs, signed from the environment "
                                                     "with an encrypted key") else b""
        if rc:
            print(said)
        exe = tmp / "signed.exe"
        exe.write_bytes(signed)
        check(verifies(cert, exe), "the ZIP's quorvel.exe verifies with the certificate as CA")
        changed = bytearray(signed)
        changed[len(changed) // 2] ^= 0x01
        (tmp / "changed.exe").write_bytes(changed)
        check(not verifies(cert, tmp / "changed.exe"), "one byte changed, it no longer verifies")
        check((build / "quorvel.exe").read_bytes() == built, "the build's quorvel.exe stays unsigned")
        check(any(line == "-readpass" for line in argv_log.read_text().splitlines()),
              "the password went by -readpass")
        check(PASSWORD not in argv_log.read_text(), "the password is on no command line")
        check(not files_holding(out, PASSWORD), "no file that packing left holds the password")
        r = subprocess.run([args.wine, exe, "version"], stdin=subprocess.DEVNULL,
                           capture_output=True)
        want = (build / "generated" / "version.txt").read_bytes()
        check(r.returncode == 0 and r.stdout.replace(b"\r\n", b"\n") == want,
              f"the signed quorvel.exe runs and reports its version ({r.stdout!r})")

        rc, said, out = run_pack("settings", settings=signing_settings(cert, keys / "test.key"),
                                 env=clean_env(TZ="Pacific/Kiritimati"))
        check(rc == 0 and packaged_exe(out) == signed,
              "signed by the packing settings, with the key in the clear and in another time "
              "zone: the same bytes")

        half_done = tmp / "half-done"
        half_done.write_text('#!/bin/sh\nfor a; do out=$a; done\necho half >"$out"\nexit 3\n')
        half_done.chmod(0o755)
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
            ("an osslsigncode that fails half-way", {"CPACK_QUORVEL_OSSLSIGNCODE": half_done},
             signed_by_env, "could not sign quorvel.exe (osslsigncode exited with 3)"),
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
                          if p.name not in ("CPackConfig.cmake", "_CPack_Packages"))
            check(not left, f"{what}: no package left ({left})")
            half = [p.name for p in out.rglob("*.signing")]
            staged = list(out.glob("_CPack_Packages/*/ZIP/*/quorvel.exe"))
            check(not half and all(p.read_bytes() == built for p in staged),
                  f"{what}: no half-signed file ({half})")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

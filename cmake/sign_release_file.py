#!/usr/bin/env python3
"""Signs a Windows file of a release (quorvel.exe, the MSI) in place with an
Authenticode signature, by osslsigncode:

  sign_release_file.py --osslsigncode PATH --certificate CERT --key KEY
                       --time EPOCH --description TEXT FILE

The signature is dated EPOCH (seconds since 1970), the time of the sources,
and carries no time stamp from a server, so that signing the same file with
the same certificate again gives the same bytes. A password-protected key's
password is read from the environment variable QUORVEL_SIGNING_KEY_PASSWORD
and reaches osslsigncode through a pipe: never its command line, never a
file. The signed file is written beside FILE under a temporary name and
renamed over FILE only once osslsigncode has succeeded, so that a failure
leaves FILE as it was and nothing half-signed behind.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PASSWORD_VARIABLE = "QUORVEL_SIGNING_KEY_PASSWORD"

# What osslsigncode says of the failures a person can mend, and what to tell.
KNOWN_FAILURES = [
    ("consistency of a private key", "the key {key} does not match the certificate {certificate}"),
    ("Wrong password", "the key {key} could not be read: it needs its password in "
     f"{PASSWORD_VARIABLE}, and that was missing or wrong"),
    ("Failed to read certificate", "the certificate {certificate} could not be read"),
    ("Failed to read private key", "the key {key} could not be read"),
    ("Failed to decode private key", "the key {key} could not be read"),
]


def fail(message):
    sys.exit(f"signing: {message}")


def osslsigncode_lines(output):
    """osslsigncode's own lines, without OpenSSL's error stack."""
    return [line for line in output.splitlines()
            if line.strip() and not re.match(r"^[0-9A-F]+:error:", line)]


def sign(args):
    path = Path(args.file)
    tool = shutil.which(args.osslsigncode)
    if tool is None:
        fail(f"osslsigncode is needed to sign {path.name}, and {args.osslsigncode} was not "
             "found: install it (apt-get install osslsigncode) or build without a signing "
             "certificate")
    for what, name in (("certificate", args.certificate), ("key", args.key)):
        if not os.access(name, os.R_OK) or not os.path.isfile(name):
            fail(f"the signing {what} {name} cannot be read")

    argv = [tool, "sign", "-verbose", "-certs", args.certificate, "-key", args.key,
            "-h", "sha256", "-n", args.description, "-time", str(args.time)]
    password = os.environb.get(PASSWORD_VARIABLE.encode(), b"")
    read_end = write_end = None
    if password:
        read_end, write_end = os.pipe()
        argv += ["-readpass", f"/dev/fd/{read_end}"]

    # osslsigncode writes nothing over an existing file.
    tmp = path.with_name(path.name + ".signing")
    tmp.unlink(missing_ok=True)
    argv += ["-in", str(path), "-out", str(tmp)]
    try:
        with tempfile.TemporaryFile() as output:
            # No terminal to ask for a password on: without one given, an
            # encrypted key fails at once instead of waiting for a prompt.
            # The password goes by the pipe alone, not in osslsigncode's
            # environment either.
            env = {k: v for k, v in os.environ.items() if k != PASSWORD_VARIABLE}
            child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     pass_fds=() if read_end is None else (read_end,))
            if write_end is not None:
                os.close(read_end)
                read_end = None
                try:
                    view = memoryview(password)
                    while view:
                        view = view[os.write(write_end, view):]
                except BrokenPipeError:
                    pass  # it stopped before reading; its status says why
                os.close(write_end)
                write_end = None
            status = child.wait()
            output.seek(0)
            said = output.read().decode(errors="replace")
        if status != 0 or not tmp.is_file():
            lines = osslsigncode_lines(said)
            for phrase, reason in KNOWN_FAILURES:
                if any(phrase in line for line in lines):
                    fail(f"could not sign {path.name}: "
                         + reason.format(key=args.key, certificate=args.certificate))
            fail(f"could not sign {path.name} (osslsigncode exited with {status})"
                 + (": " + " / ".join(lines[-3:]) if lines else ""))
        # The signed file replaces the unsigned one with its mode, which the
        # packages record.
        shutil.copymode(path, tmp)
        os.replace(tmp, path)
    finally:
        for fd in (read_end, write_end):
            if fd is not None:
                os.close(fd)
        tmp.unlink(missing_ok=True)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--osslsigncode", default="osslsigncode")
    p.add_argument("--certificate", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--time", required=True, type=int)
    p.add_argument("--description", required=True)
    p.add_argument("file")
    sign(p.parse_args())


if __name__ == "__main__":
    main()

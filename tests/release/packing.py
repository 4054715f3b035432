"""Packs a Windows build with cpack as the release tests need it: into a
folder of its own, with some of the build's packing settings replaced (the
version the packages are named after, the release URL, the signing
certificate...) and the environment given; and makes the throwaway
certificates that sign it."""
import subprocess
import tempfile
from pathlib import Path


def make_certificate(directory, name):
    """A throwaway self-signed code-signing certificate and its key (in the
    clear): (directory/NAME.crt, directory/NAME.key)."""
    cert, key = Path(directory) / f"{name}.crt", Path(directory) / f"{name}.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "30",
                    "-nodes", "-keyout", key, "-out", cert, "-subj", f"/CN={name}",
                    "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    return cert, key


def pack(cpack, build_dir, out, settings=None, env=None, version=None):
    """Runs cpack on build_dir's configuration into `out` (made here), with
    the CPack variables in `settings` replaced; with `version`, the packages
    are named after it, while the program inside reports the one it was
    built with. Returns (exit status, all that cpack printed)."""
    build_dir = Path(build_dir).resolve()
    out = Path(out).resolve()
    out.mkdir(parents=True)
    settings = dict(settings or {})
    if version is not None:
        (out / "version.txt").write_text(version + "\n")
        settings["CPACK_QUORVEL_VERSION_FILE"] = out / "version.txt"
    lines = [f'include("{build_dir / "CPackConfig.cmake"}")']
    lines += [f'set({name} "{value}")' for name, value in settings.items()]
    config = out / "CPackConfig.cmake"
    config.write_text("\n".join(lines) + "\n")
    with tempfile.TemporaryFile() as log:
        rc = subprocess.call([cpack, "-G", "ZIP", "--config", config, "-B", out], cwd=build_dir,
                             env=env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT)
        log.seek(0)
        return rc, log.read().decode(errors="replace")

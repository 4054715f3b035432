#!/usr/bin/env python3
"""The Windows installer, made as the release build makes it and installed
with Wine's msiexec as a user installs it.

Two release versions, v0.9.0 and v0.10.0 (which only a numeric comparison
puts above v0.9.0), are stamped into copies of this build's quorvel.exe
(stamp.py: seconds, not a new build), and cmake/windows_installer.py makes
their MSIs, and v0.10.0's once more with other bytes (another README). Each
scenario then runs in a Wine prefix of its own, copied from one booted
template (tests/wine/template.py: the test run's, which
QUORVEL_TEST_WINE_TEMPLATE names, or one booted here), with a server of its
own that is shut down when the scenario ends:

  package      the MSIs themselves: what they hold and say, the same bytes
               from the same files, other codes from other bytes, and no MSI
               for a version that Windows Installer cannot order
  fresh        install with /qn over a user PATH of REG_EXPAND_SZ with
               %USERPROFILE%: the files, the version, PATH, a new process
               finding quorvel, Installed apps, quorvel.exe with no arguments
               and no standard input; the identical MSI again; the uninstall
               that Installed apps runs, after the user added to PATH
  upgrade      a higher version, the same version with other bytes, a lower
               one refused, then the uninstall
  winget       what winget passes (/quiet /norestart /log FILE) on a user
               with no PATH: none is left after the uninstall
  other_folder INSTALLDIR=... remembered by the upgrade and the uninstall
  targetdir    a plain TARGETDIR=... does not move the per-user install

What a scenario saw of Wine's own ways is printed as "saw:" lines. Exit
status 0 when every check passed, 1 otherwise.
"""
import argparse
import hashlib
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "wine"))
import template as wine_template  # noqa: E402
from checking import check, exit_status  # noqa: E402
from stamp import cache_value, stamp  # noqa: E402

HERE = Path(__file__).resolve().parent
LOW, HIGH = "v0.9.0", "v0.10.0"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
DOWNGRADE_MESSAGE = "A newer version of quorvel is already installed"
# What a user had on PATH before: an entry that Windows expands, and a plain one.
USER_PATH = r"%USERPROFILE%\bin;C:\tools"

def saw(what):
    print("saw:  " + what)


def root_help():
    """The root help, as the end-to-end cases expect it."""
    sys.path.insert(0, str(HERE.parent / "e2e"))
    found = importlib.util.spec_from_file_location("cli_cases", HERE.parent / "e2e/cases/cli.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.ROOT_HELP


def msi_table(msi, table):
    """The rows of a table, each a list of its columns."""
    out = subprocess.run(["msiinfo", "export", msi, table], capture_output=True, text=True,
                         check=True).stdout
    return [line.split("\t") for line in out.replace("\r", "").splitlines()[3:] if line]


def msi_properties(msi):
    return {row[0]: row[1] for row in msi_table(msi, "Property")}


def build_installer(args, exe, version, docs, output):
    """Runs the release build's installer step; returns (status, output)."""
    epoch = (Path(args.build_dir) / "generated" / "source_date_epoch.txt").read_text().strip()
    done = subprocess.run(
        [sys.executable, args.installer, "--exe", exe, *[a for d in docs for a in ("--doc", d)],
         "--version", version, "--publisher", args.publisher, "--epoch", epoch,
         "--output", output], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class Prefix:
    """A Wine prefix of its own, copied from the template, with a persistent
    server until close()."""

    def __init__(self, template, path):
        self.path = path
        wine_template.copy(template, path)
        self.env = dict(os.environ, WINEPREFIX=str(path), WINEDEBUG="-all", LC_ALL="C.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        # Programs start in the prefix's C:\, where no quorvel.exe lies that
        # cmd would find before PATH.
        self.cwd = path / "drive_c"
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        try:
            self.local_app_data = self.wine("cmd", "/c", "echo %LOCALAPPDATA%")[1].strip()
        except BaseException:
            self.close()
            raise

    def close(self, keep=False):
        subprocess.run(["wineserver", "-k"], env=self.env)
        if not keep:
            shutil.rmtree(self.path, ignore_errors=True)

    def wine(self, *argv, stdin=subprocess.DEVNULL):
        """Runs a Windows program, its output in files (a Wine child can hold
        an inherited pipe open); gives (status, stdout, stderr)."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            rc = subprocess.call(["wine", *map(str, argv)], env=self.env, cwd=self.cwd,
                                 stdin=stdin, stdout=out, stderr=err, timeout=300)
            out.seek(0)
            err.seek(0)
            return (rc, out.read().decode(errors="replace").replace("\r\n", "\n"),
                    err.read().decode(errors="replace"))

    def msiexec(self, *argv):
        return self.wine("msiexec", *argv)[0]

    def unix(self, windows_path):
        """Where a C: path lies on this side."""
        drive, _, rest = windows_path.partition(":\\")
        assert drive.upper() == "C", windows_path
        return self.cwd / rest.replace("\\", "/").rstrip("/")

    def reg_query(self, key):
        """{key: {name: (type, data)}} of key and its subkeys; {} when it is not there."""
        rc, out, _ = self.wine("reg", "query", key, "/s")
        keys, current = {}, None
        for line in out.splitlines() if rc == 0 else []:
            if line.startswith("HKEY_"):
                current = keys.setdefault(line.strip(), {})
            elif line.startswith("    ") and current is not None:
                parts = line[4:].split("    ", 2)
                if len(parts) >= 2:
                    current[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return keys

    def values(self, key):
        return next(iter(self.reg_query(key).values()), None)

    def user_path(self):
        """The user's PATH in the registry: (type, data), or None."""
        return (self.values(r"HKCU\Environment") or {}).get("PATH")

    def set_user_path(self, value, kind="REG_EXPAND_SZ"):
        rc = self.wine("reg", "add", r"HKCU\Environment", "/v", "PATH", "/t", kind, "/d", value,
                       "/f")[0]
        assert rc == 0, rc

    def entries(self):
        """Installed apps entries named quorvel, wherever Windows or Wine keeps them."""
        found = {}
        for root in ("HKCU", "HKLM"):
            for key, values in self.reg_query(f"{root}\\{UNINSTALL}").items():
                if values.get("DisplayName", (None, None))[1] == "quorvel":
                    found[key] = {name: data for name, (_, data) in values.items()}
        return found


def folder_entries(path_value):
    return [e for e in path_value.split(";") if e]


def same_folder(a, b):
    return a.rstrip("\\").lower() == b.rstrip("\\").lower()


class Scenario:
    def __init__(self, args, name):
        self.args, self.name = args, name
        self.prefix = Prefix(args.template, args.work / name)
        self.default_dir = self.prefix.local_app_data + r"\Programs\quorvel"

    def installed_exe(self, folder=None):
        return self.prefix.unix((folder or self.default_dir) + r"\quorvel.exe")

    def version_by_full_path(self, folder=None):
        rc, out, _ = self.prefix.wine((folder or self.default_dir) + r"\quorvel.exe", "version")
        return out.strip() if rc == 0 else f"(status {rc})"

    def check_path(self, what, before, folder, kind="REG_EXPAND_SZ"):
        """The user's PATH holds the entries it had, the folder once after them."""
        value = self.prefix.user_path()
        if not check(value is not None, f"{what}: the user has a PATH"):
            return
        entries = folder_entries(value[1])
        check(value[0] == kind, f"{what}: PATH is still {kind} ({value[0]})")
        check(sum(same_folder(e, folder) for e in entries) == 1
              and entries == folder_entries(before) + [e for e in entries if same_folder(e, folder)],
              f"{what}: PATH keeps {before!r} and ends with {folder} once ({value[1]!r})")
        if ";;" in value[1] or value[1].endswith(";"):
            saw(f"{self.name}, {what}: an empty PATH segment left by Wine: {value[1]!r}")

    def check_entry(self, what, msi, version, folder):
        entries = self.prefix.entries()
        if not check(len(entries) == 1, f"{what}: one Installed apps entry ({list(entries)})"):
            return
        key, values = next(iter(entries.items()))
        properties = msi_properties(msi)
        code = properties["ProductCode"]
        numbers, strings = self.file_version(folder)
        company = strings.get("CompanyName")
        check(key.endswith("\\" + code), f"{what}: the entry is the MSI's product {code}")
        # One version, v0.9.0: 0.9.0 to Windows Installer, 0.9.0.0 in the exe.
        check(values.get("DisplayVersion") == properties["ProductVersion"] == version[1:]
              and numbers.get("FileVersion") == version[1:] + ".0",
              f"{what}: DisplayVersion and ProductVersion {version[1:]}, the exe's "
              f"{version[1:]}.0 ({values.get('DisplayVersion')}, {numbers})")
        check(values.get("Publisher") == self.args.publisher == company,
              f"{what}: Publisher is the exe's CompanyName, {self.args.publisher!r} "
              f"({values.get('Publisher')!r}, {company!r})")
        check(same_folder(values.get("InstallLocation", ""), folder),
              f"{what}: InstallLocation {folder} ({values.get('InstallLocation')})")
        check(values.get("NoModify") == "0x1" and values.get("NoRepair") == "0x1",
              f"{what}: no modify, no repair")
        check(values.get("UninstallString", "").lower() == f"msiexec.exe /x{code}".lower(),
              f"{what}: UninstallString removes the product ({values.get('UninstallString')})")
        saw(f"{self.name}, {what}: the entry is under {key.split(chr(92))[0]}")

    def file_version(self, folder):
        """The installed exe's version resource: ({numeric field: A.B.C.D}, {string: value})."""
        rc, out, _ = self.prefix.wine(self.args.fileversion, folder + r"\quorvel.exe")
        lines = out.splitlines() if rc == 0 else []
        return (dict(line.split(" ", 1) for line in lines if "\t" not in line and " " in line),
                dict(line.split("\t", 1) for line in lines if "\t" in line))

    def snapshot(self):
        """What an install leaves: PATH, the entries, the remembered folder, the files."""
        folder = self.installed_exe().parent
        files = {p.name: hashlib.sha256(p.read_bytes()).hexdigest()
                 for p in sorted(folder.iterdir())} if folder.is_dir() else None
        return (self.prefix.user_path(), self.prefix.entries(),
                self.prefix.values(r"HKCU\Software\quorvel"), files)

    def check_removed(self, what, folder):
        check(not self.prefix.unix(folder).exists(), f"{what}: {folder} removed")
        check(self.prefix.entries() == {}, f"{what}: no Installed apps entry left")
        check(self.prefix.values(r"HKCU\Software\quorvel") is None,
              f"{what}: the remembered folder is gone (HKCU\\Software\\quorvel)")


# --- scenarios -------------------------------------------------------------------


def package(args, msis):
    low = msi_properties(msis["low"])
    high, rebuilt = msi_properties(msis["high"]), msi_properties(msis["rebuilt"])
    check(low["ProductVersion"] == "0.9.0" and high["ProductVersion"] == "0.10.0",
          f"ProductVersion 0.9.0 and 0.10.0 ({low['ProductVersion']}, {high['ProductVersion']})")
    check(low["ProductName"] == "quorvel" and low["Manufacturer"] == args.publisher,
          f"product quorvel by {args.publisher!r} ({low['ProductName']!r}, {low['Manufacturer']!r})")
    check(low["UpgradeCode"] == high["UpgradeCode"] == rebuilt["UpgradeCode"],
          f"one UpgradeCode for every version ({low['UpgradeCode']})")
    codes = {low["ProductCode"], high["ProductCode"], rebuilt["ProductCode"]}
    check(len(codes) == 3, "each version and each rebuild with other bytes: its own ProductCode")
    check(low.get("ARPNOMODIFY") == "1" and low.get("ARPNOREPAIR") == "1",
          "Installed apps offers neither modify nor repair")
    # Windows shows it when the downgrade is refused; Wine's log does not.
    conditions = msi_table(msis["low"], "LaunchCondition")
    check(any(c[0] == "NOT WIX_DOWNGRADE_DETECTED" and c[1].startswith(DOWNGRADE_MESSAGE)
              for c in conditions), f"a downgrade is refused with {DOWNGRADE_MESSAGE!r}...")

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        subprocess.run(["msiextract", "-C", tmp, msis["low"]], capture_output=True, check=True)
        folder = tmp / "Programs" / "quorvel"
        held = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        check(held == ["LICENSE", "README.md", "quorvel.exe"],
              f"the MSI holds quorvel.exe, README.md, LICENSE under Programs\\quorvel ({held})")
        check(held and (folder / "quorvel.exe").read_bytes() == args.exes[LOW].read_bytes(),
              "its quorvel.exe is the one it was made from")
        again = tmp / msis["low"].name
        rc, out = build_installer(args, args.exes[LOW], LOW, args.docs, again)
        check(rc == 0 and again.read_bytes() == msis["low"].read_bytes(),
              "the same files make the same bytes again")
        sums = (Path(str(msis["low"]) + ".sha256")).read_text()
        check(sums == f"{hashlib.sha256(msis['low'].read_bytes()).hexdigest()}  {msis['low'].name}\n",
              f"the .sha256 holds the MSI's hash and name, as the ZIP's does ({sums!r})")

        # Versions that Windows Installer cannot order, or only wrongly.
        for version in ("g1a2b3c4", "g1a2b3c4-dirty", "dev", "v0.4.1-rc1", "v0.4.1.2",
                        "v256.0.0", "v0.256.0", "v0.0.65536", "v01.2.3"):
            out_msi = tmp / f"quorvel-{version}-windows-x86_64.msi"
            out_msi.write_bytes(b"stale")
            rc, out = build_installer(args, args.exes[LOW], version, args.docs, out_msi)
            check(rc == 0 and not out_msi.exists() and len(out.splitlines()) == 1
                  and f"not {version}" in out,
                  f"{version}: no MSI, a stale one removed, one line says why ({out.strip()!r})")
        edge = tmp / "edge.msi"
        rc, out = build_installer(args, args.exes[LOW], "v255.255.65535", args.docs, edge)
        check(rc == 0 and msi_properties(edge)["ProductVersion"] == "255.255.65535",
              "v255.255.65535, the highest MSI version, makes one")


def fresh(s, msis):
    p = s.prefix
    p.set_user_path(USER_PATH)
    check(p.msiexec("/i", msis["low"], "/qn") == 0, "install with /qn exits 0")
    exe = s.installed_exe()
    check(exe.is_file() and exe.read_bytes() == s.args.exes[LOW].read_bytes(),
          f"quorvel.exe installed in {s.default_dir}")
    check(s.version_by_full_path() == LOW, f"run by its full path it prints {LOW}")
    s.check_path("install", USER_PATH, s.default_dir + "\\")
    # A new process takes PATH from the registry, as a new terminal does.
    rc, out, err = p.wine("cmd", "/c", "quorvel", "version")
    check(rc == 0 and out == LOW + "\n", f"a new cmd finds quorvel on PATH ({rc}, {out!r}, {err!r})")
    s.check_entry("install", msis["low"], LOW, s.default_dir)

    # What a package manager's check does: no arguments, no standard input.
    for label, stdin in (("closed", None), ("empty", subprocess.DEVNULL)):
        argv = ["sh", "-c", 'exec "$@" 0<&-', "sh", "wine", str(exe)] if stdin is None else \
            ["wine", str(exe)]
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            rc = subprocess.call(argv, env=p.env, cwd=p.cwd, stdin=stdin, stdout=out, stderr=err,
                                 timeout=120)
            out.seek(0)
            err.seek(0)
            text, errors = out.read().decode(), err.read()
        check(rc == 0 and text == s.args.root_help and errors == b"",
              f"no arguments, standard input {label}: the root help and status 0 ({rc})")

    before = s.snapshot()
    rc = p.msiexec("/i", msis["low"], "/qn")
    check(rc == 0 and s.snapshot() == before, f"the identical MSI again changes nothing ({rc})")

    later = p.user_path()[1] + r";C:\later"
    p.set_user_path(later)
    code = msi_properties(msis["low"])["ProductCode"]
    uninstall = next(iter(p.entries().values()))["UninstallString"]
    # What Installed apps runs, made quiet.
    rc = p.wine(*uninstall.split(), "/qn")[0]
    check(rc == 0, f"{uninstall} /qn exits 0")
    s.check_removed("uninstall by ProductCode", s.default_dir)
    value = p.user_path()
    check(value is not None and value[0] == "REG_EXPAND_SZ"
          and folder_entries(value[1]) == folder_entries(USER_PATH) + [r"C:\later"],
          f"uninstall: PATH keeps the user's entries, the later one too, not ours ({value})")
    saw(f"fresh: PATH after the uninstall: {value[1] if value else None!r}; ProductCode {code}")


def upgrade(s, msis):
    p = s.prefix
    p.set_user_path(r"C:\tools", "REG_SZ")
    folder = s.default_dir + "\\"
    check(p.msiexec("/i", msis["low"], "/qn") == 0, f"{LOW} installed")
    check(p.msiexec("/i", msis["high"], "/qn") == 0, f"{HIGH} over {LOW} exits 0")
    check(s.version_by_full_path() == HIGH, f"the installed exe prints {HIGH}")
    s.check_entry("upgrade", msis["high"], HIGH, s.default_dir)
    s.check_path("upgrade", r"C:\tools", folder, "REG_SZ")

    check(p.msiexec("/i", msis["rebuilt"], "/qn") == 0,
          f"{HIGH} rebuilt with other bytes over {HIGH} exits 0")
    readme = s.installed_exe().parent / "README.md"
    check(readme.is_file() and readme.read_bytes() == s.args.rebuilt_readme.read_bytes(),
          "the rebuilt package's README.md is installed")
    s.check_entry("same version, other bytes", msis["rebuilt"], HIGH, s.default_dir)
    s.check_path("same version, other bytes", r"C:\tools", folder, "REG_SZ")

    before = s.snapshot()
    log = r"C:\downgrade.log"
    rc = p.msiexec("/i", msis["low"], "/qn", "/l*v", log)
    # Windows Installer's 1603; Wine's msiexec exits with its low byte.
    check(rc == 67, f"{LOW} over {HIGH} is refused: status 67 under Wine, 1603 on Windows ({rc})")
    text = p.unix(log).read_bytes().decode(errors="replace") if p.unix(log).exists() else ""
    # Wine logs neither the launch condition's message nor its failure; the
    # property it tests names the installed product.
    rebuilt_code = msi_properties(msis["rebuilt"])["ProductCode"]
    check(f"WIX_DOWNGRADE_DETECTED = {rebuilt_code}" in text,
          "the log shows the downgrade rule finding the installed product")
    check(s.snapshot() == before, f"the refused downgrade changes nothing: {HIGH} stays")

    check(p.msiexec("/x", msis["rebuilt"], "/qn") == 0, "uninstall with the MSI exits 0")
    s.check_removed("uninstall after the upgrades", s.default_dir)
    value = p.user_path()
    check(value is not None and folder_entries(value[1]) == [r"C:\tools"],
          f"uninstall: PATH holds the user's entry alone ({value})")
    saw(f"upgrade: PATH after the uninstall: {value[1] if value else None!r}")


def winget(s, msis):
    p = s.prefix
    check(p.user_path() is None, "the user has no PATH of their own before the install")
    log = r"C:\winget.log"
    check(p.msiexec("/i", msis["low"], "/quiet", "/norestart", "/log", log) == 0,
          "install with /quiet /norestart /log exits 0")
    check(s.version_by_full_path() == LOW, f"the installed exe prints {LOW}")
    written = p.unix(log)
    saw(f"winget: /log {'wrote' if written.exists() else 'did not write'} {log}"
        + (f" ({written.stat().st_size} bytes)" if written.exists() else ""))
    value = p.user_path()
    check(value is not None and folder_entries(value[1]) == [s.default_dir + "\\"],
          f"PATH is the folder alone ({value})")
    saw(f"winget: the new PATH value is {value[0] if value else None}")
    code = msi_properties(msis["low"])["ProductCode"]
    check(p.msiexec("/x", code, "/quiet", "/norestart") == 0, "uninstall with /quiet exits 0")
    s.check_removed("uninstall", s.default_dir)
    check(p.user_path() is None, f"no PATH is left, not even an empty one ({p.user_path()})")


def other_folder(s, msis):
    p = s.prefix
    p.set_user_path(USER_PATH)
    folder = r"C:\Tools\quorvel"
    check(p.msiexec("/i", msis["low"], "/qn", f"INSTALLDIR={folder}") == 0,
          f"install with INSTALLDIR={folder} exits 0")
    check(s.installed_exe(folder).is_file() and not s.installed_exe().parent.exists(),
          f"quorvel.exe in {folder}, nothing in {s.default_dir}")
    check(s.version_by_full_path(folder) == LOW, f"it prints {LOW}")
    s.check_path("install elsewhere", USER_PATH, folder + "\\")
    s.check_entry("install elsewhere", msis["low"], LOW, folder)

    check(p.msiexec("/i", msis["high"], "/qn") == 0, f"{HIGH} without INSTALLDIR exits 0")
    check(s.version_by_full_path(folder) == HIGH and not s.installed_exe().parent.exists(),
          f"the upgrade stays in {folder}")
    s.check_path("upgrade elsewhere", USER_PATH, folder + "\\")
    s.check_entry("upgrade elsewhere", msis["high"], HIGH, folder)

    code = msi_properties(msis["high"])["ProductCode"]
    check(p.msiexec("/x", code, "/qn") == 0, "uninstall by ProductCode exits 0")
    s.check_removed("uninstall elsewhere", folder)
    value = p.user_path()
    check(value is not None and folder_entries(value[1]) == folder_entries(USER_PATH),
          f"uninstall: PATH keeps the user's entries, not {folder} ({value})")


def targetdir(s, msis):
    p = s.prefix
    check(p.msiexec("/i", msis["low"], "/qn", r"TARGETDIR=C:\Elsewhere") == 0,
          "install with TARGETDIR=C:\\Elsewhere exits 0")
    check(s.installed_exe().is_file() and not p.unix(r"C:\Elsewhere").exists(),
          f"TARGETDIR does not move it: quorvel.exe in {s.default_dir}")


SCENARIOS = {"fresh": fresh, "upgrade": upgrade, "winget": winget,
             "other_folder": other_folder, "targetdir": targetdir}


def template_prefix(args):
    """The test run's booted prefix, else one booted here."""
    given = os.environ.get("QUORVEL_TEST_WINE_TEMPLATE")
    if given and (Path(given) / ".quorvel-test-prefix").is_file():
        print(f"# template prefix: {given}")
        return Path(given)
    path = args.work / "template"
    print(f"# template prefix booted in {wine_template.make(path):.0f} s")
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True, type=Path)
    ap.add_argument("--source", required=True, type=Path)
    ap.add_argument("--fileversion", required=True, type=Path,
                    help="tests/fileversion.exe of this build")
    ap.add_argument("--work", type=Path, help="default: BUILD_DIR/msi_test")
    ap.add_argument("-k", dest="only", action="append", default=[],
                    help="run only this scenario (more than once for several)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder and the prefixes")
    args = ap.parse_args()
    for name in args.only:
        if name not in SCENARIOS and name != "package":
            ap.error(f"no scenario {name}: {', '.join(['package', *SCENARIOS])}")
    build = args.build_dir.resolve()
    args.fileversion = args.fileversion.resolve()
    args.work = (args.work or build / "msi_test").resolve()
    args.installer = args.source / "cmake" / "windows_installer.py"
    args.publisher = cache_value(build, "QUORVEL_PUBLISHER")
    args.root_help = root_help()
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)

    # Two release versions, stamped into copies of this build's quorvel.exe.
    args.exes = {v: stamp(build, v, args.work / f"stamp-{v}") for v in (LOW, HIGH)}
    args.docs = [args.source / "README.md", args.source / "LICENSE"]
    args.rebuilt_readme = args.work / "rebuilt" / "README.md"
    args.rebuilt_readme.parent.mkdir()
    args.rebuilt_readme.write_bytes(args.docs[0].read_bytes() + b"\nRebuilt.\n")
    msis = {}
    for key, version, docs in (("low", LOW, args.docs), ("high", HIGH, args.docs),
                               ("rebuilt", HIGH, [args.rebuilt_readme, args.docs[1]])):
        msis[key] = args.work / key / f"quorvel-{version}-windows-x86_64.msi"
        msis[key].parent.mkdir(exist_ok=True)
        rc, out = build_installer(args, args.exes[version], version, docs, msis[key])
        if rc != 0 or not msis[key].is_file():
            sys.exit(f"could not make {msis[key]}:\n{out}")

    if not args.only or "package" in args.only:
        print("# package")
        package(args, msis)
    chosen = [n for n in SCENARIOS if not args.only or n in args.only]
    if chosen:
        args.template = template_prefix(args)
    for name in chosen:
        print(f"# {name}")
        started = time.monotonic()
        scenario = Scenario(args, name)
        try:
            SCENARIOS[name](scenario, msis)
        finally:
            scenario.prefix.close(args.keep)
        print(f"# {name}: {time.monotonic() - started:.1f} s")
    if exit_status():
        return 1
    if not args.keep:
        shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

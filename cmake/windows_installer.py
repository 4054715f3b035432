#!/usr/bin/env python3
"""Writes quorvel's Windows installer, a per-user MSI, from the files that the
ZIP holds, and its .sha256 beside it in the ZIP's format:

  windows_installer.py --exe STAGED/quorvel.exe --doc STAGED/README.md
      --doc STAGED/LICENSE --version v0.4.1 --publisher NAME --epoch SECONDS
      --output DIR/quorvel-v0.4.1-windows-x86_64.msi
  windows_installer.py --checksum FILE

The second form writes FILE.sha256 again, for a step that changed FILE
after it was made (signing it).

What it installs, with no administrator rights: the files into
%LOCALAPPDATA%\\Programs\\quorvel (or the folder that INSTALLDIR=... names on
msiexec's command line, remembered for upgrades and the uninstall); that
folder appended once to the user's PATH and removed from it alone at the
uninstall; an Installed apps entry without modify or repair. A higher
version, or the same version with other bytes, replaces the installed one in
place; the identical MSI again changes nothing; a lower one is refused.

Only a release version, vMAJOR.MINOR.PATCH (MAJOR and MINOR at most 255, PATCH
at most 65535), can be ordered by Windows Installer: for any other version
(g1a2b3c4, v0.4.1-rc1, which would install as the release itself) no MSI is
made, a stale one is removed, and one line says why.

Reproducible: the same files and settings give the same bytes. The
ProductCode and the PackageCode are derived from a hash of everything the
package is made from; the files are dated EPOCH, and wixl and msibuild run at
that time (faketime) in UTC, since the cabinet and the summary record local
times.

Needs wixl and msibuild (Debian packages wixl and msitools) and faketime.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path
from xml.sax.saxutils import quoteattr

# The same for every version, for all time: Windows Installer knows the
# versions of one product by it. Never change it.
UPGRADE_CODE = "{6E5E13A2-52B9-4DE1-9F5C-B9BFFC434C1A}"
# The one component: the files and the remembered folder. Its GUID stays as
# long as its files and key path do; a file added or removed needs a new one.
COMPONENT_CODE = "{3F0C8D4B-7A2E-4C61-8E95-1B7D2A6C9E03}"
# A cabinet holds times from 1980 on, as a ZIP does.
EARLIEST = 315532800  # 1980-01-01T00:00:00Z

RELEASE = re.compile(r"v?(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)")

WXS = """\
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product_code}" Name="quorvel" Language="1033" Version={version}
           Manufacturer={publisher} UpgradeCode="{upgrade_code}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"
             Description={description}
             Comments="Command line for the Windows Credential Manager"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of quorvel is already installed: uninstall it first to install this one."/>
    <Media Id="1" Cabinet="quorvel.cab" EmbedCab="yes"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <!-- Where an earlier install went, so that an upgrade and the uninstall
         find the folder that INSTALLDIR named then. -->
    <Property Id="INSTALLDIR">
      <RegistrySearch Id="RememberedInstallDir" Root="HKCU" Key="Software\\quorvel"
                      Name="InstallDir" Type="raw"/>
    </Property>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="UserProgramsFolder" Name="Programs">
          <Directory Id="INSTALLDIR" Name="quorvel">
            <!-- A per-user component: an HKCU value is its key path. -->
            <Component Id="Program" Guid="{component_code}" Win64="yes">
{files}
              <RegistryValue Root="HKCU" Key="Software\\quorvel" Name="InstallDir" Type="string"
                             Value="[INSTALLDIR]" KeyPath="yes"/>
              <RemoveFolder Id="RemoveInstallDir" On="uninstall"/>
            </Component>
          </Directory>
        </Directory>
      </Directory>
    </Directory>
    <!-- Installed apps shows the folder; set after the costing has resolved it. -->
    <CustomAction Id="SetInstallLocation" Property="ARPINSTALLLOCATION" Value="[INSTALLDIR]"/>
    <InstallExecuteSequence>
      <Custom Action="SetInstallLocation" Sequence="1001"/>
    </InstallExecuteSequence>
    <Feature Id="Main" Level="1">
      <ComponentRef Id="Program"/>
    </Feature>
  </Product>
</Wix>
"""


def table_edits(version):
    """What wixl 0.101 cannot write, as SQL on the built database."""
    return [
        # The user's PATH (HKCU\\Environment: "=" sets at the install, "-"
        # removes at the uninstall, no "*": the user's, not the system's);
        # "[~];" appends to what is there.
        "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
        "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
        "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)",
        "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
        "VALUES ('UserPath', '=-PATH', '[~];[INSTALLDIR]', 'Program')",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
        "VALUES ('RemoveEnvironmentStrings', 3300)",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
        "VALUES ('WriteEnvironmentStrings', 5200)",
        # Replace the same version too (a rebuild with other bytes, hence
        # another ProductCode), not only lower ones: the upper bound inclusive
        # (0x200) besides migrating features (0x1).
        "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'",
        "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) "
        f"VALUES ('{UPGRADE_CODE}', '{version}', 513, 'WIX_UPGRADE_DETECTED')",
    ]


def msi_version(text):
    """The MSI ProductVersion for a version text, or None."""
    m = RELEASE.fullmatch(text)
    if not m:
        return None
    major, minor, patch = (int(x) for x in m.groups())
    if major > 255 or minor > 255 or patch > 65535:
        return None
    return f"{major}.{minor}.{patch}"


def tool(name, package):
    path = shutil.which(name)
    if not path:
        raise SystemExit(f"windows_installer.py: {name} is needed to make the MSI "
                         f"(Debian package {package})")
    return path


def run(argv, env, cwd=None):
    done = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit(f"windows_installer.py: {Path(argv[2]).name} failed ({done.returncode})")
    return done.stdout


def write_checksum(path):
    """PATH.sha256 as cpack writes the ZIP's: the hash, two spaces, the name."""
    digest = hashlib.sha256(path.read_bytes()).hexdigest()
    path.with_name(path.name + ".sha256").write_text(f"{digest}  {path.name}\n")


def main():
    if sys.argv[1:2] == ["--checksum"] and len(sys.argv) == 3:
        write_checksum(Path(sys.argv[2]))
        return 0
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", required=True, type=Path, help="quorvel.exe as the ZIP holds it")
    ap.add_argument("--doc", action="append", default=[], type=Path,
                    help="another file installed beside it (README.md, LICENSE)")
    ap.add_argument("--version", required=True, help="the version quorvel reports")
    ap.add_argument("--publisher", required=True)
    ap.add_argument("--epoch", required=True, type=int, help="the sources' time, in seconds")
    ap.add_argument("--output", required=True, type=Path, help="the .msi to write")
    args = ap.parse_args()

    output = args.output
    checksum = output.with_name(output.name + ".sha256")
    version = msi_version(args.version)
    if version is None:
        output.unlink(missing_ok=True)
        checksum.unlink(missing_ok=True)
        print(f"no {output.name}: Windows Installer orders only release versions "
              f"vMAJOR.MINOR.PATCH (MAJOR and MINOR at most 255, PATCH at most 65535), "
              f"not {args.version}")
        return 0

    wixl = tool("wixl", "wixl")
    msibuild = tool("msibuild", "msitools")
    faketime = tool("faketime", "faketime")
    epoch = max(args.epoch, EARLIEST)
    # faketime reads the time as local time: UTC here, for wixl and msibuild too.
    # With -f the clock stands still at that time; without, it runs on from
    # it, and a build that crosses a second records the next one.
    env = dict(os.environ, TZ="UTC")
    at = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(epoch))

    files = [args.exe, *args.doc]
    names = [f.name for f in files]
    if len(set(n.lower() for n in names)) != len(names) or "quorvel.exe" not in names:
        raise SystemExit(f"windows_installer.py: quorvel.exe and files of other names, not {names}")
    file_rows = "\n".join(
        f"              <File Id={quoteattr(name)} Name={quoteattr(name)} Source={quoteattr(name)}/>"
        for name in names)
    description = f"quorvel {version}"
    template = WXS.format(product_code="{product_code}", version=quoteattr(version),
                          publisher=quoteattr(args.publisher),
                          description=quoteattr(description), upgrade_code=UPGRADE_CODE,
                          component_code=COMPONENT_CODE, files=file_rows)
    edits = table_edits(version)

    # Everything the package is made from, the codes aside: other bytes give
    # other codes (and so replace an install of the same version), the same
    # bytes the same codes.
    digest = hashlib.sha256()
    tools = run([faketime, "-f", at, wixl, "--version"], env).strip()
    for part in (tools, str(epoch), template, *edits):
        digest.update(part.encode() + b"\0")
    for f in files:
        data = f.read_bytes()
        digest.update(f"{f.name}\0{len(data)}\0".encode() + data)
    digest = digest.hexdigest()
    product_code = "{" + str(uuid.uuid5(uuid.UUID(UPGRADE_CODE), "product " + digest)).upper() + "}"
    package_code = "{" + str(uuid.uuid5(uuid.UUID(UPGRADE_CODE), "package " + digest)).upper() + "}"

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        for f in files:
            shutil.copyfile(f, tmp / f.name)
            os.utime(tmp / f.name, (epoch, epoch))
        (tmp / "quorvel.wxs").write_text(template.replace("{product_code}", product_code))
        built = tmp / "quorvel.msi"
        # The sources are named as they are installed, in the folder wixl runs in.
        run([faketime, "-f", at, wixl, "-a", "x64", "-o", built, "quorvel.wxs"], env, cwd=tmp)
        queries = [arg for query in edits for arg in ("-q", query)]
        # The summary last: its package code replaces wixl's random one.
        run([faketime, "-f", at, msibuild, built, *queries,
             "-s", description, args.publisher, "x64;1033", package_code], env)
        partial = output.with_name(output.name + ".tmp")
        shutil.copyfile(built, partial)
        os.replace(partial, output)
    write_checksum(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

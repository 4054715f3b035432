#!/usr/bin/env python3
"""Writes the package managers' manifests of a Windows release from its built
files:

  release_manifests.py --version v0.4.1 --base-url URL --publisher NAME
                       --description TEXT --license ID --epoch SECONDS
                       --zip ZIP --msi MSI [--msiinfo PATH] --out DIR

DIR/winget/: the three files of one winget manifest (schema 1.12.0): the
  version, the default locale (en-US) and the installers, which are the MSI
  and the ZIP with quorvel.exe as a portable command;
DIR/scoop/quorvel.json: the scoop manifest of the ZIP.

Each release file is published at BASE-URL/VERSION/FILE-NAME (the version
as the program reports it, v0.4.1), which is also how scoop finds the next
release's files; the manifests' own version has no "v". The hashes, the
place of quorvel.exe in the ZIP and the MSI's codes, name and version are
read from the files themselves; the release date is the sources' (EPOCH).
"""
import argparse
import hashlib
import json
import re
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import yaml

IDENTIFIER = "quorvel.quorvel"
NAME = "quorvel"
EXE = "quorvel.exe"
MANIFEST_VERSION = "1.12.0"
SCHEMA_URL = "https://aka.ms/winget-manifest.{}.1.12.0.schema.json"


def fail(message):
    sys.exit(f"manifests: {message}")


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def exe_in_zip(path):
    """Where the ZIP holds quorvel.exe (its top folder, then the file)."""
    with zipfile.ZipFile(path) as z:
        found = [n for n in z.namelist() if n.rsplit("/", 1)[-1] == EXE]
    if len(found) != 1:
        fail(f"{Path(path).name} holds {len(found)} copies of {EXE}, not one")
    return found[0]


def msi_properties(msiinfo, path):
    """The MSI's Property table as a dict."""
    try:
        out = subprocess.run([msiinfo, "export", str(path), "Property"], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"cannot read the properties of {Path(path).name} with {msiinfo}: {e}")
    # Tab-separated rows after three header lines, with CR LF line ends.
    rows = [line.split("\t", 1) for line in out.replace("\r", "").split("\n")[3:] if "\t" in line]
    return dict(rows)


def release_version(version):
    """The manifests' version: the program's, without its "v"."""
    return re.sub(r"^v(?=\d)", "", version)


def winget(args, version, url, zip_path, msi_path, props):
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    installers = [{
        "Architecture": "x64",
        "InstallerType": "msi",
        "Scope": "user",
        "InstallerUrl": url(msi_path),
        "InstallerSha256": sha256(msi_path).upper(),
        # winget's install location sets TARGETDIR, which a per-user package
        # does not install to.
        "InstallerSwitches": {"InstallLocation": 'INSTALLDIR="<INSTALLPATH>"'},
        "UpgradeBehavior": "install",
        "ProductCode": props["ProductCode"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": props["ProductName"],
            "Publisher": props["Manufacturer"],
            "DisplayVersion": props["ProductVersion"],
            "ProductCode": props["ProductCode"],
            "UpgradeCode": props["UpgradeCode"],
            "InstallerType": "msi",
        }],
    }, {
        "Architecture": "x64",
        "InstallerType": "zip",
        "NestedInstallerType": "portable",
        "NestedInstallerFiles": [{
            "RelativeFilePath": exe_in_zip(zip_path).replace("/", "\\"),
            "PortableCommandAlias": NAME,
        }],
        "InstallerUrl": url(zip_path),
        "InstallerSha256": sha256(zip_path).upper(),
    }]
    return {
        f"{IDENTIFIER}.yaml": ("version", {
            **common, "DefaultLocale": "en-US",
        }),
        f"{IDENTIFIER}.locale.en-US.yaml": ("defaultLocale", {
            **common,
            "PackageLocale": "en-US",
            "Publisher": args.publisher,
            "PackageName": NAME,
            "PackageUrl": args.base_url,
            "License": args.license,
            "ShortDescription": args.description,
            "Moniker": NAME,
            "Tags": ["cli", "credential-manager", "credentials", "passwords"],
        }),
        f"{IDENTIFIER}.installer.yaml": ("installer", {
            **common,
            "Platform": ["Windows.Desktop"],
            "Commands": [NAME],
            "ReleaseDate": time.strftime("%Y-%m-%d", time.gmtime(args.epoch)),
            "Installers": installers,
        }),
    }


def scoop(args, version, url, zip_path):
    folder = exe_in_zip(zip_path).rsplit("/", 1)[0]
    # The next release's names, with scoop's $version (which has no "v").
    next_name = Path(zip_path).name.replace(args.version, "v$version")
    return {
        "version": version,
        "description": args.description,
        "homepage": args.base_url,
        "license": args.license,
        "architecture": {"64bit": {"url": url(zip_path), "hash": sha256(zip_path)}},
        "extract_dir": folder,
        "bin": EXE,
        # The release page at the base names the newest ZIP.
        "checkver": {"url": args.base_url,
                     "regex": r"v([\d.]+)".join(
                         part.replace(".", r"\.") for part in next_name.split("v$version"))},
        "autoupdate": {
            "architecture": {"64bit": {"url": f"{args.base_url}/v$version/{next_name}"}},
            "extract_dir": folder.replace(args.version, "v$version"),
            "hash": {"url": "$url.sha256"},
        },
    }


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8", newline="\n")


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    for opt in ("--version", "--base-url", "--publisher", "--description", "--license", "--zip",
                "--msi", "--out"):
        p.add_argument(opt, required=True)
    p.add_argument("--epoch", required=True, type=int)
    p.add_argument("--msiinfo", default="msiinfo")
    args = p.parse_args()
    args.base_url = args.base_url.rstrip("/")

    version = release_version(args.version)

    def url(path):
        return f"{args.base_url}/{args.version}/{Path(path).name}"

    props = msi_properties(args.msiinfo, args.msi)
    missing = [k for k in ("ProductCode", "ProductName", "ProductVersion", "Manufacturer",
                           "UpgradeCode") if not props.get(k)]
    if missing:
        fail(f"{Path(args.msi).name} has no {', '.join(missing)}")
    # Installed apps shows the MSI's version, winget compares it with its own.
    if props["ProductVersion"] != version:
        fail(f"{Path(args.msi).name} is version {props['ProductVersion']}, the release {version}")

    out = Path(args.out)
    for name, (kind, content) in winget(args, version, url, args.zip, args.msi,
                                                  props).items():
        content["ManifestType"] = kind
        content["ManifestVersion"] = MANIFEST_VERSION
        text = yaml.safe_dump(content, sort_keys=False, allow_unicode=True, width=1000)
        write(out / "winget" / name,
              f"# yaml-language-server: $schema={SCHEMA_URL.format(kind.lower())}\n\n{text}")
    write(out / "scoop" / f"{NAME}.json",
          json.dumps(scoop(args, version, url, args.zip), indent=4) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the winget and scoop manifests that a Windows release build writes.

  manifest_checks.py --build-dir DIR --cpack CPACK

packs the build (cpack) as the developer build it is, which names no release
and gets no manifests, then as release v0.4.1, with the placeholder release
URL and with one given, and checks what that writes: the manifests valid
under the package managers' own schemas (schemas/, draft 7, with
python3-jsonschema), and what the schemas cannot see: every hash is its
file's, every URL names its file under the release URL, the ZIP holds
quorvel.exe where the manifests say, the MSI's codes, name, publisher and
version are the manifests', and every version is the release's. Then each of a table of faults, put into a copy of
the manifests, must be found.

As a module, check_manifests() serves the release checks of other builds.
"""
import argparse
import copy
import datetime
import hashlib
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import jsonschema
import yaml

from checking import check, exit_status
from packing import pack

SCHEMAS = Path(__file__).resolve().parent / "schemas"
WINGET = {
    "version": "quorvel.quorvel.yaml",
    "defaultLocale": "quorvel.quorvel.locale.en-US.yaml",
    "installer": "quorvel.quorvel.installer.yaml",
}
SCOOP = "quorvel.json"
UNPUBLISHED_URL = "https://quorvel.invalid/releases"


class DatesAsText(yaml.SafeLoader):
    """YAML as winget reads it into JSON: a date stays text."""


DatesAsText.yaml_implicit_resolvers = {
    first: [(tag, regexp) for tag, regexp in resolvers if tag != "tag:yaml.org,2002:timestamp"]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()
}


def load(directory):
    """The manifests in a release's manifests/ folder: ({kind: winget
    document}, scoop document)."""
    directory = Path(directory)
    winget = {kind: yaml.load((directory / "winget" / name).read_text(encoding="utf-8"),
                              Loader=DatesAsText)
              for kind, name in WINGET.items()}
    scoop = json.loads((directory / "scoop" / SCOOP).read_text(encoding="utf-8"))
    return winget, scoop


def schema_problems(winget, scoop):
    def problems(document, schema_path, label):
        schema = json.loads(schema_path.read_text(encoding="utf-8"))
        validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
        return [f"{label}: {'/'.join(map(str, e.absolute_path))}: {e.message}"
                for e in validator.iter_errors(document)]

    found = []
    for kind, document in winget.items():
        found += problems(document, SCHEMAS / "winget-1.12.0" / f"manifest.{kind}.1.12.0.json",
                          f"winget {kind}")
    found += problems(scoop, SCHEMAS / "scoop" / "schema.json", "scoop")
    return found


def msi_properties(path):
    out = subprocess.run(["msiinfo", "export", str(path), "Property"], check=True,
                         capture_output=True, text=True).stdout
    return dict(line.split("\t", 1) for line in out.replace("\r", "").split("\n")[3:]
                if "\t" in line)


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def cross_problems(winget, scoop, *, zip_path, msi_path, version, base_url, epoch):
    """What the schemas do not check. `version` is the program's (v0.4.1)."""
    found = []

    def want(ok, what):
        if not ok:
            found.append(what)
        return ok

    bare = re.sub(r"^v(?=\d)", "", version)

    def url_of(path):
        return f"{base_url}/{version}/{Path(path).name}"

    for kind, document in winget.items():
        want(document.get("PackageIdentifier") == "quorvel.quorvel",
             f"winget {kind}: PackageIdentifier is quorvel.quorvel")
        want(document.get("PackageVersion") == bare, f"winget {kind}: PackageVersion is {bare}")
        want(document.get("ManifestVersion") == "1.12.0", f"winget {kind}: ManifestVersion 1.12.0")
    props = msi_properties(msi_path)
    locale = winget["defaultLocale"]
    want(winget["version"].get("DefaultLocale") == locale.get("PackageLocale"),
         "winget: the default locale's file is the one the version names")
    want(locale.get("Publisher") == props.get("Manufacturer"),
         f"winget: Publisher is the MSI's {props.get('Manufacturer')}")
    installer = winget["installer"]
    date = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d")
    want(installer.get("ReleaseDate") == date, f"winget: ReleaseDate is the sources' {date}")

    by_type = {}
    for entry in installer.get("Installers", []):
        by_type.setdefault(entry.get("InstallerType"), []).append(entry)
    want(sorted(by_type) == ["msi", "zip"] and all(len(v) == 1 for v in by_type.values()),
         f"winget: one installer of each package ({sorted(by_type)})")

    with zipfile.ZipFile(zip_path) as z:
        names = set(z.namelist())
        exe_bytes = {n: z.read(n) for n in names if n.endswith("/quorvel.exe")}
    zip_hash = sha256(zip_path)
    for entry in by_type.get("zip", [])[:1]:
        want(entry.get("InstallerUrl") == url_of(zip_path), "winget zip: URL names the ZIP")
        want(str(entry.get("InstallerSha256", "")).lower() == zip_hash,
             "winget zip: InstallerSha256 is the ZIP's")
        want(entry.get("NestedInstallerType") == "portable", "winget zip: portable inside")
        nested = entry.get("NestedInstallerFiles") or [{}]
        path = str(nested[0].get("RelativeFilePath", "")).replace("\\", "/")
        want(len(nested) == 1 and path in exe_bytes,
             f"winget zip: the ZIP holds quorvel.exe at RelativeFilePath ({path})")
        want(nested[0].get("PortableCommandAlias") == "quorvel",
             "winget zip: the command is quorvel")

    for entry in by_type.get("msi", [])[:1]:
        want(entry.get("InstallerUrl") == url_of(msi_path), "winget msi: URL names the MSI")
        want(str(entry.get("InstallerSha256", "")).lower() == sha256(msi_path),
             "winget msi: InstallerSha256 is the MSI's")
        want(entry.get("Scope") == "user", "winget msi: per-user scope")
        want(entry.get("ProductCode") == props.get("ProductCode"),
             "winget msi: ProductCode is the MSI's")
        switches = entry.get("InstallerSwitches") or {}
        want(switches.get("InstallLocation") == 'INSTALLDIR="<INSTALLPATH>"',
             "winget msi: the install location goes to INSTALLDIR")
        arp = entry.get("AppsAndFeaturesEntries") or [{}]
        want(len(arp) == 1, "winget msi: one Installed apps entry")
        for field, prop in (("DisplayName", "ProductName"), ("Publisher", "Manufacturer"),
                            ("DisplayVersion", "ProductVersion"),
                            ("ProductCode", "ProductCode"), ("UpgradeCode", "UpgradeCode")):
            want(arp[0].get(field) == props.get(prop),
                 f"winget msi: the entry's {field} is the MSI's {prop} ({props.get(prop)})")
        want(arp[0].get("DisplayVersion") == bare,
             f"winget msi: DisplayVersion is the PackageVersion {bare}")

    want(scoop.get("version") == bare, f"scoop: version is {bare}")
    arch = (scoop.get("architecture") or {}).get("64bit") or {}
    want(arch.get("url") == url_of(zip_path), "scoop: URL names the ZIP")
    want(arch.get("hash") == zip_hash, "scoop: hash is the ZIP's")
    want(f"{scoop.get('extract_dir')}/{scoop.get('bin')}" in exe_bytes,
         "scoop: the ZIP holds quorvel.exe at extract_dir/bin")
    want(scoop.get("homepage") == base_url, "scoop: homepage is the release URL")
    # The next release: the same names with its version.
    auto = scoop.get("autoupdate") or {}
    auto_url = ((auto.get("architecture") or {}).get("64bit") or {}).get("url", "")
    want(auto_url.replace("$version", bare) == url_of(zip_path),
         f"scoop: autoupdate's URL with this version is this ZIP's ({auto_url})")
    want(str(auto.get("extract_dir", "")).replace("$version", bare) == scoop.get("extract_dir"),
         "scoop: autoupdate's extract_dir with this version is this one")
    want(auto.get("hash") == {"url": "$url.sha256"}, "scoop: autoupdate's hash from $url.sha256")
    checkver = scoop.get("checkver") or {}
    m = re.search(checkver.get("regex", "^$"), f"{base_url}/{version}/{Path(zip_path).name}")
    want(checkver.get("url") == base_url and m is not None and m.group(1) == bare,
         f"scoop: checkver finds version {bare} in the ZIP's name")
    return found


def check_manifests(directory, *, zip_path, msi_path, version, base_url, epoch):
    """All checks of one release's manifests."""
    winget, scoop = load(directory)
    problems = schema_problems(winget, scoop)
    check(not problems, f"manifests valid under the winget 1.12.0 and scoop schemas {problems}")
    problems = cross_problems(winget, scoop, zip_path=zip_path, msi_path=msi_path,
                              version=version, base_url=base_url, epoch=epoch)
    check(not problems, f"manifests agree with the release's files {problems}")


# --- the test ------------------------------------------------------------------

def installers(w):
    return {e["InstallerType"]: e for e in w["installer"]["Installers"]}


# Faults, each put into a copy of good manifests (the first two the schemas
# find, the others only the cross-checks):
# (what, change of (winget, scoop), a word of the problem that must be found).
FAULTS = [
    ("an installer without its URL", lambda w, s: installers(w)["zip"].pop("InstallerUrl"),
     "'InstallerUrl' is a required property"),
    ("a field scoop does not know", lambda w, s: s.update(binary="quorvel.exe"),
     "'binary' was unexpected"),
    ("ZIP hash of another file", lambda w, s: installers(w)["zip"].update(InstallerSha256="0" * 64),
     "InstallerSha256"),
    ("zip without its nested installer type",
     lambda w, s: installers(w)["zip"].pop("NestedInstallerType"), "portable"),
    ("RelativeFilePath without the ZIP's top folder",
     lambda w, s: installers(w)["zip"]["NestedInstallerFiles"][0].update(
         RelativeFilePath="quorvel.exe"), "RelativeFilePath"),
    ("scoop hash of another file", lambda w, s: s["architecture"]["64bit"].update(hash="0" * 64),
     "scoop: hash"),
    ("scoop bin outside extract_dir", lambda w, s: s.update(extract_dir="quorvel"), "extract_dir"),
    ("autoupdate URL without the v", lambda w, s: s["autoupdate"]["architecture"]["64bit"].update(
        url=s["autoupdate"]["architecture"]["64bit"]["url"].replace("/v$version/", "/$version/")),
     "autoupdate's URL"),
    ("one file of another version", lambda w, s: w["defaultLocale"].update(PackageVersion="9.9.9"),
     "defaultLocale: PackageVersion"),
    ("an ARP version other than the package's",
     lambda w, s: installers(w)["msi"]["AppsAndFeaturesEntries"][0].update(DisplayVersion="9.9.9"),
     "DisplayVersion"),
    ("another ProductCode", lambda w, s: installers(w)["msi"].update(
        ProductCode="{00000000-0000-0000-0000-000000000000}"), "ProductCode"),
]


def pack_release(args, out, version, base_url):
    rc, said = pack(args.cpack, args.build_dir, out, version=version,
                    settings={"CPACK_QUORVEL_RELEASE_URL": base_url})
    if not check(rc == 0, f"cpack packs the build as {version} at {base_url}"):
        sys.exit(said)
    return said


def faults_found(good, args_for_cross):
    for what, change, word in FAULTS:
        winget, scoop = copy.deepcopy(good)
        change(winget, scoop)
        problems = schema_problems(winget, scoop) + cross_problems(winget, scoop,
                                                                   **args_for_cross)
        check(any(word in p for p in problems), f"found: {what} ({problems})")


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build-dir", required=True)
    p.add_argument("--cpack", required=True)
    args = p.parse_args()
    args.build_dir = Path(args.build_dir).resolve()
    epoch = int((args.build_dir / "generated" / "source_date_epoch.txt").read_text())

    with tempfile.TemporaryDirectory() as tmp:
        # A developer build's version names no release.
        dev = (args.build_dir / "generated" / "version.txt").read_text().strip()
        said = pack_release(args, Path(tmp) / "dev", dev, UNPUBLISHED_URL)
        check(not (Path(tmp) / "dev" / "manifests").exists()
              and "manifests: none, since they list the MSI" in said,
              f"no MSI and no manifests for the developer version {dev}, and the build says so")

        version = "v0.4.1"
        for base_url in (UNPUBLISHED_URL, "https://downloads.example.org/quorvel"):
            out = Path(tmp) / ("unpublished" if base_url == UNPUBLISHED_URL else "published")
            said = pack_release(args, out, version, base_url)
            lines = [line for line in said.splitlines() if "not publishable" in line]
            if base_url == UNPUBLISHED_URL:
                check(len(lines) == 1 and "QUORVEL_RELEASE_URL" in lines[0],
                      f"the build says in one line that the manifests are not publishable {lines}")
            else:
                check(not lines, f"with a release URL, nothing said of publishing {lines}")
            zip_path = out / f"quorvel-{version}-windows-x86_64.zip"
            msi_path = out / f"quorvel-{version}-windows-x86_64.msi"
            cross = dict(zip_path=zip_path, msi_path=msi_path, version=version,
                         base_url=base_url, epoch=epoch)
            check_manifests(out / "manifests", **cross)
        faults_found(load(out / "manifests"), cross)

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())

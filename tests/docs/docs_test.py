#!/usr/bin/env python3
"""README.md and docs/*.md kept true.

  docs_test.py --source DIR                    links, commands, bench records
  docs_test.py --source DIR --transcripts EXE  the console transcripts, run
  docs_test.py --source DIR --manual PAGE      the manual page against the docs

Links: every relative link names a file that exists and, with #anchor, a
heading of that file; every file of docs/ is linked from README.md.

Commands: a command is each line of a fenced block marked sh, bash,
powershell, cmd or bat (markdown.py: continued lines and compound commands
make one; blank lines and comments none), and each "$ " line of a console
block. Each one either runs in a test or stands in NOT_RUN below with its
reason: the console transcripts run here (--transcripts, in a private
keyring), the PowerShell lines that readme_powershell runs and the scripting
recipes that recipes_test.py runs are found as those tests find them, and a
command that another test runs is listed with that test's name. A command shown but neither run nor listed fails, and so does a
listed one that no document shows any more.

Records: docs/performance.md shows each record of bench/results as it is.

--transcripts runs each console block's commands in bash, quorvel being EXE,
and compares what they show (standard output and error together) with the
lines under each, byte for byte; output that ends without a line break, as
login and password write it, is shown with one. Run it inside
tests/keyring/with-keyring.

--manual compares the manual page (as the build writes it) with the docs: its
ENVIRONMENT and EXIT STATUS entries are the lists under README.md's
"Environment" and docs/security.md's "Exit status", word for word, and the
commands of each of its EXAMPLES stand in that order in one block of the
docs.

Exit status 0 when all holds, 1 when not.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "bench"))
sys.path.insert(0, str(HERE.parent / "release"))
import markdown as md  # noqa: E402
import readme_powershell  # noqa: E402  (which PowerShell lines it runs)
import recipes_test  # noqa: E402  (which recipes it runs)
import record  # noqa: E402  (bench/run's records)

WINDOWS = "Windows only"
ROOT = "needs root: installs on this machine"
NETWORK = "needs the network or a published release"
MINUTES = "takes minutes: builds or measures"
PERSON = "asks a person"
ELSEWHERE = "needs a server that the example only names"
SYSTEMD = "needs a user's systemd manager and logind, which the tests do not run"


def run_by(test):
    return f"run by the {test} test"


# Every command the documents show as run in a shell that no test here runs,
# with the reason.
NOT_RUN = {
    # README.md: passwords in scripts
    "read -rsp 'Password: ' pw && echo && quorvel set github alice \"$pw\"; unset pw": PERSON,
    "$pw = Read-Host 'Password' -AsSecureString": PERSON,
    "quorvel set github alice ([Net.NetworkCredential]::new('', $pw).Password)": PERSON,
    "Remove-Variable pw": PERSON,
    # Installing
    "msiexec /i quorvel-v0.3.1-windows-x86_64.msi /qn": WINDOWS,
    "msiexec /i quorvel-v0.3.1-windows-x86_64.msi INSTALLDIR=\"D:\\Tools\\quorvel\" /qn": WINDOWS,
    "msiexec /x quorvel-v0.3.1-windows-x86_64.msi /qn": WINDOWS,
    "winget install --manifest .\\winget": WINDOWS,
    "winget uninstall quorvel": WINDOWS,
    "scoop install .\\quorvel.json": WINDOWS,
    "scoop uninstall quorvel": WINDOWS,
    "$path = [Environment]::GetEnvironmentVariable('Path', 'User')": WINDOWS,
    "[Environment]::SetEnvironmentVariable('Path', \"$path;$dir\", 'User')": WINDOWS,
    "(Get-Item (Get-Command quorvel).Source).VersionInfo | Format-List ProductVersion, "
    "FileVersion": WINDOWS,
    "sudo apt-get install ./quorvel_0.3.1_amd64.deb": ROOT + " (package_install does)",
    "man quorvel": ROOT + " (package_install reads the page)",
    "sudo apt-get install cmake ninja-build g++ pkg-config libsecret-1-dev": ROOT,
    "cmake --preset linux && cmake --build --preset linux": MINUTES,
    "sudo cmake --install build/linux --strip": ROOT,
    # The Secret Service without a desktop (the jobs test runs the
    # gnome-keyring-daemon line with the password given, then set and password)
    "sudo apt-get install libsecret-1-0 dbus-user-session gnome-keyring": ROOT,
    "read -rsp 'Keyring password: ' pw && echo && printf '%s' \"$pw\" | gnome-keyring-daemon "
    "--replace --unlock --components=secrets --daemonize >/dev/null": PERSON,
    "unset pw": PERSON,
    "quorvel set github alice s3cret": PERSON,
    "quorvel password github": PERSON,
    # Jobs on Linux: a user's systemd manager (the jobs test runs the units'
    # ExecStart lines as that manager would)
    "systemctl --user daemon-reload": SYSTEMD,
    "systemctl --user enable --now db-backup.timer": SYSTEMD,
    "loginctl enable-linger": SYSTEMD,
    # Building and testing
    "scripts/quorvel list": run_by("first_command"),
    "scripts/test": MINUTES + " (the test command itself; .ci/run runs it)",
    "cmake --preset quick && cmake --build --preset quick && ctest --preset quick": MINUTES,
    "tests/fuzz/run --minutes 10 wincred secretservice": MINUTES,
    "cmake --build --preset host && ctest --preset host": MINUTES,
    "cmake --build --preset linux && ctest --preset linux": MINUTES,
    "cmake --build --preset windows && ctest --preset windows": MINUTES,
    "cmake --build --preset windows": MINUTES,
    "tests/e2e/run.py": run_by("e2e"),
    "tests/e2e/run.py -k 'set:'": run_by("e2e"),
    "tests/e2e/run.py --list": MINUTES + " (needs the windows build)",
    "tests/e2e/run.py --native build/linux/quorvel": run_by("e2e_native"),
    "tests/e2e/run.py --native build/linux/quorvel --provider keepassxc":
        run_by("e2e_native_keepassxc"),
    "tests/e2e/run.py --native build/linux/quorvel --provider kwallet":
        run_by("e2e_native_kwallet"),
    "bench/sessions": MINUTES,
    "tests/e2e/dialogs_test.py --exe build/linux/quorvel": run_by("dialogs"),
    "bench/run": MINUTES,
    "bench/run --runs 10": MINUTES,
    "bench/run --exe other.exe": MINUTES,
    # Releasing
    "cmake --preset windows -DQUORVEL_VERSION=v0.3.1": MINUTES,
    "cmake --build --preset windows --target package": MINUTES,
    "cmake --install build/windows --prefix /path/to/folder": MINUTES,
    "git archive --prefix=quorvel-v0.3.1/ -o quorvel-v0.3.1.tar.gz v0.3.1": NETWORK,
    "sha256sum quorvel-v0.3.1-windows-x86_64.zip quorvel-v0.3.1-windows-x86_64.msi "
    "quorvel_0.3.1_amd64.deb": NETWORK,
    "git clone --branch v0.3.1 \"$QUORVEL_REPOSITORY\" quorvel && cd quorvel && scripts/deps":
        NETWORK,
    "for p in windows linux; do cmake --preset $p -DQUORVEL_VERSION=v0.3.1 -DQUORVEL_TESTS=OFF "
    "cmake --build --preset $p --target package done": run_by("release_reproducible"),
    "sha256sum build/windows/quorvel-v0.3.1-windows-x86_64.zip "
    "build/windows/quorvel-v0.3.1-windows-x86_64.msi build/linux/quorvel_0.3.1_amd64.deb":
        NETWORK,
    "cmake --preset windows -DQUORVEL_VERSION=v0.3.1 -DQUORVEL_TESTS=OFF "
    "-DQUORVEL_RELEASE_URL=https://downloads.example.org/quorvel "
    "-DQUORVEL_SIGNING_CERTIFICATE=/path/to/certificate.pem "
    "-DQUORVEL_SIGNING_KEY=/path/to/key.pem": run_by("release_signing"),
    "QUORVEL_SIGNING_KEY_PASSWORD=... cmake --build --preset windows --target package":
        run_by("release_signing"),
    "unzip -p quorvel-v0.3.1-windows-x86_64.zip quorvel-v0.3.1-windows-x86_64/quorvel.exe "
    ">released.exe": NETWORK,
    "osslsigncode extract-signature -in released.exe -out signature.p7": NETWORK,
    "osslsigncode attach-signature -sigin signature.p7 -in build/windows/quorvel.exe "
    "-out rebuilt.exe": NETWORK,
    "cmp released.exe rebuilt.exe": NETWORK,
}

failures = []


def check(ok, what):
    print(("ok - " if ok else "not ok - ") + what)
    if not ok:
        failures.append(what)
    return ok


def documents(source):
    return [source / "README.md", *sorted((source / "docs").glob("*.md"))]


def shown(source, doc):
    return str(doc.relative_to(source))


def check_links(source):
    docs = documents(source)
    for doc in docs:
        for line, target in md.links(doc.read_text()):
            if re.match(r"[a-z]+:", target):  # https:, mailto:
                continue
            path, _, anchor = target.partition("#")
            file = (doc.parent / path).resolve() if path else doc
            where = f"{shown(source, doc)}:{line}: {target}"
            if not check(file.exists(), f"{where} names a file that exists"):
                continue
            if anchor:
                check(file.suffix == ".md" and anchor in md.anchors(file.read_text()),
                      f"{where} names a heading of {file.name}")
    readme_links = {(source / t.partition('#')[0]).resolve()
                    for _, t in md.links(docs[0].read_text()) if not re.match(r"[a-z]+:", t)}
    for doc in docs[1:]:
        check(doc.resolve() in readme_links, f"README.md links to {shown(source, doc)}")


def all_commands(source):
    return [(doc, c) for doc in documents(source)
            for b in md.blocks(doc, doc.read_text()) for c in md.commands(b)]


def powershell_run(source):
    """The PowerShell commands that readme_powershell runs, found as it finds them."""
    run_here, _ = readme_powershell.run_blocks([source / "README.md", source / "docs"])
    out = set()
    for lines in run_here.values():
        for c in md.commands(md.Block(Path("-"), 0, "powershell", lines)):
            if not readme_powershell.windows_only(c.text):
                out.add(c.text)
    return out


def check_commands(source):
    tests = set(re.findall(r"add_test\(NAME (\w+)",
                           (source / "tests" / "CMakeLists.txt").read_text()))
    check("docs_transcripts" in tests, "the console transcripts are run (docs_transcripts)")
    ran_elsewhere = (powershell_run(source)
                     | recipes_test.run_commands([source / "README.md", source / "docs"]))
    # What is shown and not run where it stands; the same words may run elsewhere.
    not_run = set()
    for doc, c in all_commands(source):
        if c.block.lang == md.TRANSCRIPT or c.text in ran_elsewhere:
            continue
        not_run.add(c.text)
        check(c.text in NOT_RUN, f"{shown(source, doc)}:{c.line}: {c.text}: runs in a test or "
              "stands in NOT_RUN with its reason")
    for command, reason in NOT_RUN.items():
        check(command in not_run, f"NOT_RUN's {command!r} is shown, and not run, in the "
              "documents")
        m = re.fullmatch(r"run by the (\w+) test", reason)
        if m:
            check(m.group(1) in tests, f"NOT_RUN's {command!r}: the test {m.group(1)} exists")


def check_records(source):
    page = (source / record.PAGE).read_text()
    shown_records = record.page_records(page)
    for name in sorted((source / record.RESULTS).glob("*.txt")):
        check(str(name.relative_to(source)) in shown_records,
              f"{record.PAGE} has markers for {name.relative_to(source)}")
    for name, body in shown_records.items():
        path = source / name
        if not path.exists():
            print(f"# {name}: no record yet; {record.PAGE} shows what was typed in before")
            continue
        check(body == record.shown(path.read_text()),
              f"{record.PAGE} shows {name} as it is (bench/run copies it there)")


def run_transcripts(source, exe):
    with tempfile.TemporaryDirectory() as tmp:
        bin_dir = Path(tmp, "bin")
        bin_dir.mkdir()
        (bin_dir / "quorvel").symlink_to(Path(exe).resolve())
        env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "HOME": tmp, "LC_ALL": "C.UTF-8"}
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            if name in os.environ:
                env[name] = os.environ[name]
        transcripts = 0
        for doc, c in all_commands(source):
            if c.block.lang != md.TRANSCRIPT:
                continue
            transcripts += 1
            run = subprocess.run(["bash", "-c", c.text], env=env, cwd=tmp,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=60)
            got = run.stdout.decode("utf-8", errors="replace")
            if got and not got.endswith("\n"):
                got += "\n"
            want = "".join(line + "\n" for line in c.output)
            check(got == want, f"{shown(source, doc)}:{c.line}: $ {c.text} shows what the "
                  f"transcript shows" + ("" if got == want else f"\n    got {got!r}"))
        check(transcripts > 0, "the documents hold a transcript")


def roff_text(line):
    line = line.removeprefix("\\&")
    return re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace("\\e", "\\")


def manual_sections(page):
    """{heading: [(term, text, [literal blocks])]} of the manual page."""
    sections, heading, entry, literal = {}, None, None, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            heading = roff_text(line[4:]).strip('"')
            sections[heading] = []
            entry = None
        elif heading is None:
            continue
        elif line in (".TP", ".PP") and literal is None:
            if line == ".TP" or entry is None or entry[0]:
                entry = ["", [], []]
                sections[heading].append(entry)
                if line == ".TP":
                    entry[0] = None  # the next line is the term
        elif line == ".nf":
            if entry is None:
                entry = ["", [], []]
                sections[heading].append(entry)
            literal = []
        elif line == ".fi":
            entry[2].append(literal)
            literal = None
        elif line.startswith("."):
            continue
        elif literal is not None:
            literal.append(roff_text(line))
        elif entry is not None and entry[0] is None:
            entry[0] = roff_text(line)
        elif entry is not None:
            entry[1].append(roff_text(line))
    return {h: [(term, " ".join(text), lit) for term, text, lit in entries]
            for h, entries in sections.items()}


def doc_list(text, heading):
    """{term: text} of the list under a Markdown heading."""
    m = re.search(rf"^#+ {re.escape(heading)}\n(.*?)(?=^#|\Z)", text, re.S | re.M)
    if not m:
        return {}
    return {term: " ".join(body.split())
            for term, body in re.findall(r"^- `([^`]+)`: (.*?)(?=^- |^\s*$)", m.group(1) + "\n",
                                         re.S | re.M)}


def check_manual(source, page_path):
    sections = manual_sections(Path(page_path).read_text())
    readme = (source / "README.md").read_text()
    security = (source / "docs" / "security.md").read_text()
    for heading, text, doc_heading, doc in (("ENVIRONMENT", readme, "Environment", "README.md"),
                                            ("EXIT STATUS", security, "Exit status",
                                             "docs/security.md")):
        manual = {term: " ".join(body.split()) for term, body, _ in sections.get(heading, [])}
        docs = doc_list(text, doc_heading)
        check(bool(manual), f"the manual page has {heading}")
        check(list(manual) == list(docs), f"{doc} lists under {doc_heading!r} what the manual's "
              f"{heading} does ({list(docs)} against {list(manual)})")
        for term, body in manual.items():
            check(docs.get(term) == body, f"{doc}: {term} says what the manual says"
                  + ("" if docs.get(term) == body else f"\n    manual: {body}\n    "
                     f"docs:   {docs.get(term)}"))
    blocks = [[c.text for c in md.commands(b)]
              for doc in documents(source) for b in md.blocks(doc, doc.read_text())]
    examples = [lit for _, _, lits in sections.get("EXAMPLES", []) for lit in lits]
    check(bool(examples), "the manual page has EXAMPLES")
    for lines in examples:
        want = [c.text for c in md.commands(md.Block(Path("-"), 0, "sh", lines))]
        found = any(want == b[i:i + len(want)] for b in blocks for i in range(len(b)))
        check(found, f"the manual's example {want} stands in one block of the documents")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True, type=Path)
    ap.add_argument("--transcripts", metavar="EXE")
    ap.add_argument("--manual", metavar="PAGE")
    opts = ap.parse_args()
    source = opts.source.resolve()
    if opts.transcripts:
        run_transcripts(source, opts.transcripts)
    if opts.manual:
        check_manual(source, opts.manual)
    if not opts.transcripts and not opts.manual:
        check_links(source)
        check_commands(source)
        check_records(source)
    if failures:
        print(f"{len(failures)} check(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The record of bench/run's figures, and its copy in docs/performance.md.

Each part of bench/run (windows, linux) writes bench/results/PART.txt:

    bench/run --linux                       the command
    date: 2026-12-18 04:10 UTC              when it ended
    commit: a4e7f7f                         HEAD, with -dirty for changes
    machine: AMD EPYC 7B13, 2 CPUs          the processor and how many
    (a blank line)
    the report, as bench/run printed it

docs/performance.md holds each record in a text block between the markers
"<!-- record: bench/results/PART.txt -->" and "<!-- end of record -->";
bench/run copies it there, and the docs test checks that the two agree.
"""
import os
import pathlib
import re
import subprocess
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
RESULTS = "bench/results"
PAGE = "docs/performance.md"
MARKERS = re.compile(r"^<!-- record: (\S+) -->\n(.*?)^<!-- end of record -->$", re.S | re.M)


def commit(root=ROOT):
    head = subprocess.run(["git", "-C", root, "rev-parse", "--short=7", "HEAD"],
                          capture_output=True, text=True).stdout.strip() or "unknown"
    changed = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                             capture_output=True, text=True).stdout.strip()
    return head + ("-dirty" if changed else "")


def processor():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return f"{line.split(':', 1)[1].strip()}, {os.cpu_count()} CPUs"
    return f"unknown CPU, {os.cpu_count()} CPUs"


def record_text(command, report, *, when=None, head=None, machine=None):
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(when))
    return (f"{command}\ndate: {when}\ncommit: {head or commit()}\n"
            f"machine: {machine or processor()}\n\n{report.strip(chr(10))}\n")


def shown(record):
    """The record as the page shows it."""
    return f"```text\n{record}```\n"


def page_records(page):
    """The records the page shows: {record path: what stands between its markers}."""
    return {m.group(1): m.group(2) for m in MARKERS.finditer(page)}


def write(part, command, report, root=ROOT, **header):
    """Writes the record of one part and copies it into the page."""
    name = f"{RESULTS}/{part}.txt"
    text = record_text(command, report, **header)
    (root / RESULTS).mkdir(parents=True, exist_ok=True)
    (root / name).write_text(text)
    page_path = root / PAGE
    page = page_path.read_text()
    if name not in page_records(page):
        page += f"\n<!-- record: {name} -->\n<!-- end of record -->\n"
    page = MARKERS.sub(lambda m: m.group(0) if m.group(1) != name else
                       f"<!-- record: {name} -->\n{shown(text)}<!-- end of record -->", page)
    page_path.write_text(page)
    return root / name

#!/usr/bin/env python3
"""Text crosses a real Windows console intact, both ways.

tmux gives Wine a terminal, which Wine turns into a Windows console: quorvel's
standard error there is a console, so its text goes out through the
wide-character call, and a line typed there comes in through the
wide-character read. Raw UTF-8 bytes would show up garbled in both
directions, so intact text proves the console path. Exits 77 (skipped) when
tmux is missing.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

WORD = "Ünïcødé"          # console checks keep to the Basic Multilingual Plane
TYPED = "Ünïcødé yes"
WAIT_SECONDS = 60          # for each step; a new Wine prefix alone takes ~10 s


class Pane:
    """One tmux pane on a private server, running a shell script."""

    def __init__(self, tmp, script, env):
        self.tmux = ["tmux", "-u", "-f", "/dev/null", "-S", os.path.join(tmp, "tmux.sock")]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "160", "-y", "40",
                                    "sh " + shlex.quote(script)],
                       env=env, check=True, timeout=30, stdin=subprocess.DEVNULL)

    def text(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-J", "-t", "0"],
                              capture_output=True, check=True, timeout=30).stdout.decode()

    def wait_for(self, line_start):
        """The pane's text once a line starts with `line_start`; None after
        WAIT_SECONDS. (A capture drops the blanks at the end of each line.)"""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            text = self.text()
            if any(line.startswith(line_start) for line in text.splitlines()):
                return text
            time.sleep(0.2)
        return None

    def title(self):
        """The pane's title, which a program in it sets with an escape sequence
        (Wine: the console's title)."""
        shown = subprocess.run(self.tmux + ["display-message", "-p", "-t", "0", "#{pane_title}"],
                               capture_output=True, check=True, timeout=30)
        return shown.stdout.decode().rstrip("\n")

    def type(self, text):
        subprocess.run(self.tmux + ["send-keys", "-t", "0", "-l", text], check=True, timeout=30)
        subprocess.run(self.tmux + ["send-keys", "-t", "0", "Enter"], check=True, timeout=30)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True, timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--echo-line", required=True)
    opts = parser.parse_args()
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed (scripts/deps installs it)")
        return 77

    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.environ.get("QUORVEL_TEST_WINEPREFIX") or os.path.join(tmp, "wineprefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LC_ALL="C.UTF-8",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        script = os.path.join(tmp, "pane.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"wine {shlex.quote(opts.exe)} {shlex.quote(WORD)}\n"
                    "echo \"END-WRITE $?\"\n"
                    f"wine {shlex.quote(opts.echo_line)}\n"
                    "echo \"END-READ $?\"\n"
                    "exec sleep 600\n")
        pane = Pane(tmp, script, env)
        failures = []
        try:
            text = pane.wait_for("END-WRITE")
            want = f'Error: unknown command "{WORD}" for "quorvel"'
            if text is None or want not in text.splitlines() or "END-WRITE 1" not in text:
                failures.append(f"console output: want the line {want!r} and status 1")
            elif pane.wait_for(">") is None:
                failures.append("no prompt from the line reader")
            else:
                pane.type(TYPED)
                text = pane.wait_for("END-READ")
                want = "line=" + (TYPED + "\r\n").encode().hex()
                if text is None or want not in text.splitlines():
                    failures.append(f"console input: want the line {want!r}")
            if failures:
                failures.append("pane:\n" + (pane.text() or "(empty)"))
        finally:
            pane.close()
            if "QUORVEL_TEST_WINEPREFIX" not in os.environ:
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)

    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

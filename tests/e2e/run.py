#!/usr/bin/python3
"""Runs the end-to-end cases (tests/e2e/cases/*.py) on quorvel.exe under Wine,
or on the native Linux quorvel.

  tests/e2e/run.py                 every Windows case, with the programs of build/windows
  tests/e2e/run.py -k set -k list  only cases whose name contains "set" or "list"
  tests/e2e/run.py --list          names of the cases, nothing run
  tests/e2e/run.py --native build/linux/quorvel
                                   every Linux case, on that program, with GNOME Keyring
  tests/e2e/run.py --native build/linux/quorvel --provider keepassxc
                                   the same with KeePassXC (kwallet: with KWallet)

The Wine prefix is $QUORVEL_TEST_WINEPREFIX (ctest sets it), else the one next
to quorvel.exe; it is made if missing. With --native the run takes place in a
private keyring: inside tests/keyring/with-keyring (with-keepassxc for
KeePassXC, with-kwallet for KWallet), which it starts itself when it is not already inside one. The last line is "N passed, N failed"; the
exit status is non-zero if any case failed or none was selected.
"""

import argparse
import os
import pathlib
import signal
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402
import native  # noqa: E402


def main() -> int:
    build = harness.REPO / "build" / "windows"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", type=pathlib.Path, default=build / "quorvel.exe",
                        help="the quorvel.exe to test")
    parser.add_argument("--credtool", type=pathlib.Path, default=build / "tests" / "credtool.exe",
                        help="the credential helper, credtool.exe")
    parser.add_argument("--launcher", type=pathlib.Path,
                        default=build / "tests" / "launcher.exe",
                        help="the launcher, launcher.exe, for rows with a raw command line")
    parser.add_argument("--wine", type=pathlib.Path, default=harness.REPO / "tests/wine/run",
                        help="the Wine runner, which sets a prefix up")
    parser.add_argument("--native", type=pathlib.Path, metavar="QUORVEL",
                        help="test this native Linux quorvel instead, in a private keyring")
    parser.add_argument("--keyringtool", type=pathlib.Path,
                        default=harness.REPO / "build" / "linux" / "tests" / "keyringtool",
                        help="with --native: the keyring helper, keyringtool")
    parser.add_argument("--provider", choices=harness.PROVIDERS, default=harness.GNOME_KEYRING,
                        help="with --native: the Secret Service provider")
    parser.add_argument("--cases", type=pathlib.Path, default=HERE / "cases",
                        help="the directory of case files")
    parser.add_argument("-k", action="append", default=[], metavar="SUBSTRING",
                        help="run only the cases whose name contains SUBSTRING (repeatable)")
    parser.add_argument("--list", action="store_true", help="print the selected case names")
    opts = parser.parse_args()

    try:
        cases = harness.load_cases(opts.cases)
    except harness.CaseError as e:
        print(f"bad case file: {e}", file=sys.stderr)
        return 2
    platform = harness.LINUX if opts.native else harness.WINDOWS
    cases = [c for c in cases if platform in c.runs_on]
    if opts.native:
        cases = [c for c in cases if c.runs_with(opts.provider)]
    if opts.k:
        cases = [c for c in cases if any(k in c.name for k in opts.k)]
    if opts.list:
        for case in cases:
            print(case.name)
        return 0
    if not cases:
        print(f"no case matches {' or '.join(map(repr, opts.k))}", file=sys.stderr)
        print("0 passed, 0 failed")
        return 1

    if opts.native and not native.in_fixture(opts.provider):
        fixture = str(native.FIXTURES[opts.provider][0])
        if "QUORVEL_TEST_KEYRING" in os.environ:
            print(f"run.py --native needs the unlocked keyring of {fixture}, not "
                  f"{os.environ['QUORVEL_TEST_KEYRING']!r}", file=sys.stderr)
            return 2
        # Again, inside a private keyring of its own.
        os.execv(fixture, [fixture, *native.RUN_OPTIONS[opts.provider], "--", sys.executable,
                           str(pathlib.Path(__file__).resolve()), *sys.argv[1:]])

    if opts.native:
        session = native.NativeSession(opts.native, opts.keyringtool, opts.provider)
    else:
        # The ctest fixture's prefix, else the one beside quorvel.exe, where ctest puts it.
        prefix = pathlib.Path(os.environ.get("QUORVEL_TEST_WINEPREFIX")
                              or opts.exe.resolve().parent / "wineprefix")
        session = harness.Session(opts.exe, opts.credtool, prefix, opts.wine, opts.launcher)

    # A termination request still ends the run through the clean-up below.
    def stop(signum, _frame):
        raise SystemExit(128 + signum)

    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)

    passed = failed = retried = 0
    started = time.monotonic()
    try:
        with session:
            for case in cases:
                t0 = time.monotonic()
                problems = session.run_case(case)
                took = time.monotonic() - t0
                notes = session.take_notes() if hasattr(session, "take_notes") else []
                retried += bool(notes)
                if problems:
                    failed += 1
                    print(f"FAIL {case.name}  ({case.origin}, {took:.2f} s)")
                    for problem in problems:
                        print("  " + problem.replace("\n", "\n  "))
                else:
                    passed += 1
                    print(f"ok   {case.name}  ({took:.2f} s)")
                for note in notes:
                    print("  note: " + note)
                sys.stdout.flush()
    except harness.HarnessError as e:
        print(f"harness error: {e}", file=sys.stderr)
        print(f"{passed} passed, {len(cases) - passed} failed")
        return 2
    print(f"{len(cases)} cases in {time.monotonic() - started:.1f} s")
    if retried:
        print(f"{retried} case(s) had a run made once more (see notes)")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the release tests share: each check printed as it is made, and the
failed ones kept, for the test's exit status."""

failures = []


def check(ok, what):
    """Prints what was checked and whether it held; returns ok."""
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def exit_status():
    """1, saying how many checks failed, when any did; else 0."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0

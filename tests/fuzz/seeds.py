#!/usr/bin/env python3
"""Writes the seed corpora of the wincred and secretservice fuzz targets
(tests/fuzz/corpus/<target>/) in the targets' input format: the stores and
replies that Windows, Wine and the Secret Service providers really give.

A reply goes to the call at its position in the run. A seed written for one
reply names the call it is for, and what the run then says: `--check`
replays each seed and fails where the call at that position is another one
(the program's calls changed: place the reply anew) or the run ends
otherwise.

    tests/fuzz/seeds.py                      rewrites both corpora
    tests/fuzz/seeds.py --check BUILD_DIR    replays them on BUILD_DIR's targets
"""

import argparse
import base64
import os
import pathlib
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field as dataclass_field

HERE = pathlib.Path(__file__).resolve().parent

LOGIN, PASSWORD, LIST, DELETE, SET2, SET3, EDIT = range(7)


def field(data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    if len(data) < 255:
        return bytes([len(data)]) + data
    return bytes([255, len(data) & 0xFF, len(data) >> 8]) + data


def utf16le(text):
    return text.encode("utf-16-le", "surrogatepass")


@dataclass
class Seed:
    """An input, the calls its scripted replies are for (position, call),
    and what the run must then end with: its status and a part of its
    standard error (as the target shows it, quoted)."""
    data: bytes
    status: int | None = None
    stderr: str = ""
    calls: list = dataclass_field(default_factory=list)


def script(*replies, usual=0):
    """Replies by position: (position, call, reply) each, the usual reply
    elsewhere. The positions and calls go to Seed.calls."""
    out = [usual] * (max(p for p, _, _ in replies) + 1)
    for position, _, reply in replies:
        out[position] = reply
    return out, [(p, c) for p, c, _ in replies]


def scripted(make, *replies, status=None, stderr="", **args):
    """A seed made by `make` (wincred or secretservice) with `replies`
    (see script) and what it must end with."""
    data_replies, calls = script(*replies)
    return Seed(make(**args, replies=data_replies), status, stderr, calls)


# ---- The Credential Manager.

GENERIC, DOMAIN_PASSWORD = 1, 2
# Flags.
W_YES, W_NO, W_EOF, W_EXACT, W_WINE, W_MESSAGES = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
# Replies: the usual, or a failure.
OK, NOT_FOUND, ACCESS_DENIED, INVALID_FLAGS, NO_LOGON_SESSION, BAD_STUB_DATA = 0, 1, 2, 3, 4, 5
INVALID_PARAMETER, FILE_NOT_FOUND, UNREACHABLE, ODD = 6, 7, 8, 9


def record(target, user, blob, type_=GENERIC, enumerated_as=None, null_blob=False):
    shape = {GENERIC: 0, DOMAIN_PASSWORD: 2}.get(type_, 3)
    if target is None:
        shape |= 0x04
    if user is None:
        shape |= 0x08
    if null_blob:
        shape |= 0x10
    if enumerated_as is not None:
        shape |= 0x20
    out = bytes([shape])
    if shape & 0x03 == 3:
        out += bytes([type_])
    out += bytes([2])  # CRED_PERSIST_LOCAL_MACHINE
    out += field(utf16le(target or "")) + field(utf16le(user or "")) + field(blob)
    if enumerated_as is not None:
        out += field(utf16le(enumerated_as))
    return out


def wincred(command, flags, records, service=None, pick=0, upper=False, account="",
            password="", replies=(), message="The operation completed successfully.\r\n"):
    """The service is `service`, or the name of record `pick` (upper-cased)."""
    out = bytes([command, flags, len(records)]) + b"".join(records) + field(utf16le(message))
    if service is not None or not records:
        out += bytes([0x80]) + field(service or "")
    else:
        out += bytes([next(p for p in range(0x40 if upper else 0, 0x80)
                           if p % len(records) == pick)])
    out += field(account) + field(password)
    return out + bytes(replies)


# Credentials as other programs leave them (the end-to-end rows' raw store).
ODD_ONES = [
    record("plain", "alice", utf16le("secret")),
    record("no-user", None, utf16le("pw")),
    record("empty-user", "", b""),
    record("odd-length", "bob", b"a\x00b"),
    record("embedded-nul", "carol", utf16le("ab\x00cd")),
    record("lone-surrogate", "dave", b"\x00\xd8"),
    record("svc-\ud800", None, b""),
    record("sérvice ✓ 日本", "ünïcode ✓", utf16le("pässwörd ✓")),
]
DOMAIN = [
    record("domain.example", "DOMAIN\\erin", utf16le("dom"), DOMAIN_PASSWORD),
    record("domain-odd", "frank", b"\x01\x02\x03", DOMAIN_PASSWORD),
]


def wincred_seeds():
    store = ODD_ONES[:6] + DOMAIN[:1]
    seeds = {
        "lookup_plain": wincred(PASSWORD, 0, store, pick=0),
        "lookup_user_null": wincred(LOGIN, 0, store, pick=1),
        "lookup_odd_blob": wincred(PASSWORD, 0, store, pick=3),
        "lookup_embedded_nul": wincred(PASSWORD, 0, store, pick=4),
        "lookup_lone_surrogate": wincred(PASSWORD, 0, ODD_ONES, pick=5),
        "lookup_other_case": wincred(PASSWORD, 0, store, upper=True),
        "lookup_exact_names": wincred(LOGIN, W_EXACT, store, upper=True),
        "lookup_missing": wincred(PASSWORD, 0, store, service="missing"),
        "lookup_access_denied": scripted(
            wincred, (1, "Read", ACCESS_DENIED), command=LOGIN, flags=W_MESSAGES, records=store,
            pick=0, message="Access is denied.\r\n", status=1,
            stderr="*** failed to read credential for 'plain': Access is denied."),
        "lookup_no_logon_session": scripted(
            wincred, (1, "Read", NO_LOGON_SESSION), command=PASSWORD, flags=0, records=store,
            pick=0, status=1, stderr="*** failed to read credential for 'plain': "),
        "lookup_unloadable": scripted(
            wincred, (0, "Load", UNREACHABLE), command=PASSWORD, flags=0, records=store, pick=0,
            status=1, stderr="Windows Credential Manager unavailable"),
        "list_windows": wincred(LIST, 0, ODD_ONES + DOMAIN + [
            record("named", "u", b"", enumerated_as="WindowsLive:target=named")]),
        "list_wine": wincred(LIST, W_WINE, ODD_ONES + DOMAIN),
        "list_empty": wincred(LIST, 0, []),
        "list_refused_twice": scripted(
            wincred, (1, "Enumerate", INVALID_FLAGS), (2, "Enumerate", INVALID_FLAGS),
            command=LIST, flags=0, records=store, status=1,
            stderr="*** failed to enumerate credentials: "),
        "delete": wincred(DELETE, 0, store, pick=2),
        "delete_missing": wincred(DELETE, 0, store, service="gone"),
        "set_new": wincred(SET3, 0, store, service="new-service", account="me", password="pw"),
        "set_two_args": wincred(SET2, 0, [], service="example-service", password="pw"),
        "set_replace_yes": wincred(SET3, W_YES, store, pick=0, account="me", password="new"),
        "set_replace_answered": wincred(SET3, 0, store, pick=4, account="me", password="new"),
        "set_declined": wincred(SET3, W_NO, store, pick=0, account="me", password="new"),
        "set_end_of_input": wincred(SET2, W_EOF, store, pick=0, password="new"),
        # The one write fails: the old credential stays as it was.
        "set_write_fails": scripted(
            wincred, (2, "Write", BAD_STUB_DATA), command=SET3, flags=W_YES, records=store,
            pick=0, account="me", password="new", status=1,
            stderr="*** failed to add credential for 'plain': "),
        "set_replacement_refused": scripted(
            wincred, (2, "Write", ACCESS_DENIED), command=SET3, flags=W_YES, records=store,
            pick=4, account="me", password="new", status=1,
            stderr="*** failed to add credential for 'embedded-nul': "),
        "set_probe_fails": scripted(
            wincred, (1, "Read", NO_LOGON_SESSION), command=SET3, flags=W_YES, records=store,
            pick=0, account="me", password="new", status=1,
            stderr="Error: could not determine whether a credential for 'plain' already exists"),
        "edit": wincred(EDIT, 0, []),
    }
    return seeds


# ---- The Secret Service.

# Flags.
S_YES, S_NO, S_EOF, S_PERSON, S_KEEPASSXC, S_HIDES_LOCKED, S_NO_PROGRAM = (
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40)
# Attribute names and values.
A_SERVICE, A_USERNAME, A_SCHEMA, A_SERVICE_UPPER_NAME, A_OTHER = range(5)
V_THE_SERVICE, V_UPPER, V_FIELD = 0, 1, 2


def attribute(name, value):
    """`value` is V_THE_SERVICE, V_UPPER or a text."""
    mode = value if isinstance(value, int) else V_FIELD
    out = bytes([name | mode << 3])
    if name == A_OTHER:
        raise ValueError("only the names the program reads")
    if mode == V_FIELD:
        out += field(value)
    return out


def item(keyring, attributes, secret, kept=False):
    shape = keyring | len(attributes) << 2 | (0x80 if kept else 0)
    return bytes([shape]) + b"".join(attribute(n, v) for n, v in attributes) + field(secret)


def ours(account, secret, keyring=0, kept=False):
    """An item as the program writes it."""
    return item(keyring, [(A_SERVICE, V_THE_SERVICE), (A_USERNAME, account),
                          (A_SCHEMA, "quorvel.Credential")], secret, kept)


def secretservice(command, flags, service, keyrings, items, account="", password="",
                  default=0, replies=()):
    out = bytes([command, flags]) + field(service) + field(account) + field(password)
    out += bytes([len(keyrings)])
    for label, locked in keyrings:
        out += bytes([1 if locked else 0]) + field(label)
    out += bytes([default, len(items)]) + b"".join(items)
    return out + bytes(replies)


GNOME = [("Login", False)]
GNOME_LOCKED = [("Login", True)]
KEEPASSXC = [("", False)]  # a database without a name: no label
TWO = [("Login", False), ("passwords", True)]
# Replies.
R_OK, R_FAIL = 0, 1
R_IMMEDIATE = 2  # Unlock: done at once
R_NO_ANSWER, R_DISMISSED, R_NAMELESS = 2, 3, 4  # WaitPrompt
R_PROMPT, R_PROMPT_AFTER, R_LOST = 2, 3, 4  # CreateItem
R_REMOVED_LOST = 3  # DeleteItem: removed, but the reply is lost
R_LOOSE, R_CASELESS, R_LOCKED_HIDDEN, R_TWICE, R_GONE = 3, 4, 5, 6, 7  # Search
R_NO_SECRETS = 2  # Items: no secret sent


def secretservice_seeds():
    one = [ours("alice", "pw")]
    several = [ours("bob", "b-pw"), ours("alice", "a-pw"),
               item(0, [(A_SERVICE, V_THE_SERVICE)], "no-account"),
               item(0, [(A_SERVICE, V_UPPER), (A_USERNAME, "x")], "other-case"),
               item(0, [(A_SERVICE, "other"), (A_USERNAME, "y")], "other")]
    seeds = {
        "lookup": secretservice(PASSWORD, 0, "svc", GNOME, one),
        "lookup_account": secretservice(LOGIN, 0, "svc", GNOME, several),
        "lookup_several": secretservice(PASSWORD, 0, "svc", GNOME, several),
        "lookup_caseless_provider": scripted(
            secretservice, (2, "Search", R_CASELESS), command=PASSWORD, flags=0, service="svc",
            keyrings=GNOME, items=several, status=0),
        # Several items: the one written last answers, when the provider says.
        "lookup_several_times_failed": scripted(
            secretservice, (5, "Times", R_FAIL), command=PASSWORD, flags=0, service="svc",
            keyrings=GNOME, items=several, status=1,
            stderr="*** failed to read credential for 'svc': Get failed"),
        "lookup_missing": secretservice(PASSWORD, 0, "missing", GNOME, []),
        "lookup_locked_alone": secretservice(PASSWORD, 0, "svc", GNOME_LOCKED, one),
        "lookup_locked_person": secretservice(PASSWORD, S_PERSON, "svc", GNOME_LOCKED, one),
        "lookup_locked_dismissed": scripted(
            secretservice, (7, "WaitPrompt", R_DISMISSED), command=PASSWORD, flags=S_PERSON,
            service="svc", keyrings=GNOME_LOCKED, items=one, status=1,
            stderr="was not unlocked: the dialog was dismissed"),
        "lookup_locked_unanswered": scripted(
            secretservice, (7, "WaitPrompt", R_NO_ANSWER), command=PASSWORD, flags=S_PERSON,
            service="svc", keyrings=GNOME_LOCKED, items=one, status=1,
            stderr="was not unlocked: no answer within 2 minutes"),
        "lookup_keepassxc_access": secretservice(
            PASSWORD, S_PERSON | S_KEEPASSXC | S_HIDES_LOCKED, "svc", KEEPASSXC,
            [ours("alice", "pw", kept=True)]),
        "lookup_keepassxc_alone": secretservice(
            LOGIN, S_KEEPASSXC | S_HIDES_LOCKED, "svc", KEEPASSXC, [ours("alice", "pw", kept=True)]),
        "lookup_unavailable": scripted(
            secretservice, (0, "Connect", R_FAIL), command=LOGIN, flags=0, service="svc",
            keyrings=GNOME, items=one, status=1, stderr="Secret Service unavailable: "),
        "lookup_no_keyring": secretservice(PASSWORD, 0, "svc", [], []),
        "lookup_binary_secret": secretservice(PASSWORD, 0, "svc", GNOME,
                                              [ours("a", b"\x00\xff\xfe secret\n")]),
        "list": secretservice(LIST, 0, "svc", TWO, several + [ours("z", "pw", keyring=1)]),
        "list_person": secretservice(LIST, S_PERSON, "svc", TWO, several + [ours("z", "pw", 1)]),
        "list_empty": secretservice(LIST, 0, "", GNOME, []),
        "delete": secretservice(DELETE, 0, "svc", GNOME, several),
        "delete_keepassxc_confirms": scripted(
            secretservice, (7, "DeleteItem", R_PROMPT), (9, "WaitPrompt", R_NO_ANSWER),
            (10, "WaitPrompt", R_OK), command=DELETE, flags=S_PERSON | S_KEEPASSXC, service="svc",
            keyrings=KEEPASSXC, items=one, status=0),
        "delete_missing": secretservice(DELETE, 0, "missing", GNOME, [
            item(0, [(A_SERVICE, "svc"), (A_USERNAME, "a")], "pw"),
            item(0, [(A_SERVICE, "Missing"), (A_USERNAME, "b")], "pw")]),
        "set_new": secretservice(SET3, 0, "svc", GNOME, [], account="me", password="pw"),
        "set_two_args": secretservice(SET2, 0, "example-service", GNOME, [], password="pw"),
        "set_replace_yes": secretservice(SET3, S_YES, "svc", GNOME, several, account="me",
                                         password="new"),
        "set_replace_answered": secretservice(SET3, 0, "svc", GNOME, one, account="alice",
                                              password="new"),
        "set_declined": secretservice(SET3, S_NO, "svc", GNOME, one, account="me", password="new"),
        # KeePassXC gives a prompt for the new item and for the removal of
        # the old one, and answers both itself; its reads are not read back.
        "set_keepassxc_prompts": scripted(
            secretservice, (13, "CreateItem", R_PROMPT), (16, "DeleteItem", R_PROMPT),
            command=SET3, flags=S_YES | S_PERSON | S_KEEPASSXC, service="svc",
            keyrings=KEEPASSXC, items=one, account="me", password="new", status=0,
            stderr="stored 'svc' (account: me)"),
        # The write fails: the old credential stays, nothing was removed.
        "set_write_fails": scripted(
            secretservice, (10, "CreateItem", R_FAIL), command=SET3, flags=S_YES, service="svc",
            keyrings=GNOME, items=one, account="me", password="new", status=1,
            stderr="*** failed to add credential for 'svc': CreateItem failed"),
        # The removal of the old item after the write times out once the
        # provider did it: the new one is stored, and the run warns.
        "set_removal_late": scripted(
            secretservice, (13, "DeleteItem", R_REMOVED_LOST), command=SET3, flags=S_YES,
            service="svc", keyrings=GNOME, items=one, account="me", password="new", status=0,
            stderr="warning: could not remove old credential: failed to delete credential for "
                   "'svc': Timeout was reached"),
        # The provider does not say where it wrote the new item, beside an
        # old one with the same account: the new one must stay, found by a
        # search and read back, and the old one go.
        "set_nameless": scripted(
            secretservice, (10, "CreateItem", R_PROMPT), (12, "WaitPrompt", R_NAMELESS),
            command=SET3, flags=S_YES, service="svc", keyrings=GNOME, items=[ours("me", "old")],
            account="me", password="new", status=0, stderr="stored 'svc' (account: me)"),
        # The secret is not sent back when the write is read back: written
        # again in a new session, which looks first and finds it.
        "set_read_back_unread": scripted(
            secretservice, (11, "Items", R_NO_SECRETS), command=SET3, flags=0, service="svc",
            keyrings=GNOME, items=[], account="me", password="pw", status=0,
            stderr="stored 'svc' (account: me)"),
        # ... and not in the second session either: the item written goes.
        "set_read_back_unread_twice": scripted(
            secretservice, (11, "Items", R_NO_SECRETS), (15, "Items", R_NO_SECRETS),
            (19, "Items", R_NO_SECRETS), command=SET3, flags=0, service="svc", keyrings=GNOME,
            items=[], account="me", password="pw", status=1,
            stderr="the secret could not be read back after the write, also after a second "
                   "write in a new session; the item written was removed"),
        "set_no_default": secretservice(SET3, S_YES, "svc", GNOME, one, account="me",
                                        password="new", default=1),
        "set_locked_alone": secretservice(SET3, S_YES, "svc", GNOME_LOCKED, one, account="me",
                                          password="new"),
        "set_invalid_text": secretservice(SET3, 0, b"sv\xffc", GNOME, [], account="me",
                                          password="pw"),
        # A search that leaves out a locked keyring's items found one item,
        # and the delete removed it: it must not say "done" while the locked
        # keyring still holds the service's items (a 20-minute run found it).
        "delete_locked_unsearched": Seed(base64.b64decode(
            "AwADc3ZjAAEAAwYQAAAAAAUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUF"
            "BQUFBWcABWwuQ3JlZGUFc2VydmljZQUFBQ0FBRU="), status=1, stderr="is locked"),
        "edit_keepassxc": secretservice(EDIT, S_KEEPASSXC, "", KEEPASSXC, []),
        "edit_missing": secretservice(EDIT, S_NO_PROGRAM, "", GNOME, []),
    }
    return seeds


def corpora():
    return (("wincred", wincred_seeds()), ("secretservice", secretservice_seeds()))


def check(build):
    """Replays every seed on its target in `build` and checks what it was
    written for; the last line is "N passed, N failed"."""
    passed = failed = 0
    env = dict(os.environ, QUORVEL_FUZZ_SHOW="1")
    for target, seeds in corpora():
        program = pathlib.Path(build) / f"fuzz_{target}"
        for name, seed in seeds.items():
            if not isinstance(seed, Seed):
                seed = Seed(seed)
            run = subprocess.run([str(program), str(HERE / "corpus" / target / name)],
                                 capture_output=True, text=True, errors="replace", env=env,
                                 timeout=60)
            shown = dict(re.findall(r"^(status|stderr|calls): ?(.*)$", run.stderr, re.M))
            calls = shown.get("calls", "").split()
            wrong = []
            if run.returncode != 0 or "status" not in shown:
                wrong.append(f"the run failed:\n{run.stderr[-2000:]}")
            for position, call in seed.calls:
                made = calls[position] if position < len(calls) else "nothing"
                if made != call:
                    wrong.append(f"the reply at {position} is for {call}, but goes to {made}")
            if seed.status is not None and shown.get("status") != str(seed.status):
                wrong.append(f"status {shown.get('status')}, not {seed.status}")
            if seed.stderr not in shown.get("stderr", ""):
                wrong.append(f"standard error {shown.get('stderr')} lacks {seed.stderr!r}")
            if wrong:
                failed += 1
                print(f"FAIL {target}/{name}: " + "; ".join(wrong))
                print(f"     calls: {' '.join(f'{i}:{c}' for i, c in enumerate(calls))}")
            else:
                passed += 1
    print(f"seeds: {passed} passed, {failed} failed")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", metavar="BUILD_DIR",
                        help="replay the seeds on the fuzz targets in BUILD_DIR")
    opts = parser.parse_args()
    if opts.check:
        return check(opts.check)
    for target, seeds in corpora():
        corpus = HERE / "corpus" / target
        shutil.rmtree(corpus, ignore_errors=True)
        corpus.mkdir(parents=True)
        for name, seed in seeds.items():
            (corpus / name).write_bytes(seed.data if isinstance(seed, Seed) else seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the seed corpora of the wincred and secretservice fuzz targets
(tests/fuzz/corpus/<target>/) in the targets' input format: the stores and
replies that Windows, Wine and the Secret Service providers really give.

    tests/fuzz/seeds.py        rewrites both corpora
"""

import pathlib
import shutil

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
        "lookup_access_denied": wincred(LOGIN, W_MESSAGES, store, pick=0,
                                        replies=[OK, ACCESS_DENIED],
                                        message="Access is denied.\r\n"),
        "lookup_no_logon_session": wincred(PASSWORD, 0, store, pick=0,
                                           replies=[OK, NO_LOGON_SESSION]),
        "lookup_unloadable": wincred(PASSWORD, 0, store, pick=0, replies=[UNREACHABLE]),
        "list_windows": wincred(LIST, 0, ODD_ONES + DOMAIN + [
            record("named", "u", b"", enumerated_as="WindowsLive:target=named")]),
        "list_wine": wincred(LIST, W_WINE, ODD_ONES + DOMAIN),
        "list_empty": wincred(LIST, 0, []),
        "list_refused_twice": wincred(LIST, 0, store, replies=[OK, INVALID_FLAGS, INVALID_FLAGS]),
        "delete": wincred(DELETE, 0, store, pick=2),
        "delete_missing": wincred(DELETE, 0, store, service="gone"),
        "set_new": wincred(SET3, 0, store, service="new-service", account="me", password="pw"),
        "set_two_args": wincred(SET2, 0, [], service="example-service", password="pw"),
        "set_replace_yes": wincred(SET3, W_YES, store, pick=0, account="me", password="new"),
        "set_replace_answered": wincred(SET3, 0, store, pick=4, account="me", password="new"),
        "set_declined": wincred(SET3, W_NO, store, pick=0, account="me", password="new"),
        "set_end_of_input": wincred(SET2, W_EOF, store, pick=0, password="new"),
        # Read, read, delete, then the write fails and the old one is put back.
        "set_write_fails": wincred(SET3, W_YES, store, pick=0, account="me", password="new",
                                   replies=[OK, OK, OK, OK, BAD_STUB_DATA]),
        "set_restore_fails": wincred(SET3, W_YES, store, pick=4, account="me", password="new",
                                     replies=[OK, OK, OK, OK, ACCESS_DENIED, ACCESS_DENIED]),
        "set_delete_fails": wincred(SET3, W_YES, store, pick=0, account="me", password="new",
                                    replies=[OK, OK, OK, ACCESS_DENIED]),
        "set_probe_fails": wincred(SET3, W_YES, store, pick=0, account="me", password="new",
                                   replies=[OK, NO_LOGON_SESSION]),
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
        "lookup_caseless_provider": secretservice(PASSWORD, 0, "svc", GNOME, several,
                                                  replies=[R_OK, R_OK, R_OK, R_CASELESS]),
        "lookup_missing": secretservice(PASSWORD, 0, "missing", GNOME, []),
        "lookup_locked_alone": secretservice(PASSWORD, 0, "svc", GNOME_LOCKED, one),
        "lookup_locked_person": secretservice(PASSWORD, S_PERSON, "svc", GNOME_LOCKED, one),
        "lookup_locked_dismissed": secretservice(
            PASSWORD, S_PERSON, "svc", GNOME_LOCKED, one,
            replies=[R_OK, R_OK, R_OK, R_OK, R_OK, R_DISMISSED]),
        "lookup_locked_unanswered": secretservice(
            PASSWORD, S_PERSON, "svc", GNOME_LOCKED, one,
            replies=[R_OK, R_OK, R_OK, R_OK, R_OK, R_NO_ANSWER]),
        "lookup_keepassxc_access": secretservice(
            PASSWORD, S_PERSON | S_KEEPASSXC | S_HIDES_LOCKED, "svc", KEEPASSXC,
            [ours("alice", "pw", kept=True)]),
        "lookup_keepassxc_alone": secretservice(
            LOGIN, S_KEEPASSXC | S_HIDES_LOCKED, "svc", KEEPASSXC, [ours("alice", "pw", kept=True)]),
        "lookup_unavailable": secretservice(LOGIN, 0, "svc", GNOME, one, replies=[R_FAIL]),
        "lookup_no_keyring": secretservice(PASSWORD, 0, "svc", [], []),
        "lookup_binary_secret": secretservice(PASSWORD, 0, "svc", GNOME,
                                              [ours("a", b"\x00\xff\xfe secret\n")]),
        "list": secretservice(LIST, 0, "svc", TWO, several + [ours("z", "pw", keyring=1)]),
        "list_person": secretservice(LIST, S_PERSON, "svc", TWO, several + [ours("z", "pw", 1)]),
        "list_empty": secretservice(LIST, 0, "", GNOME, []),
        "delete": secretservice(DELETE, 0, "svc", GNOME, several),
        "delete_keepassxc_confirms": secretservice(
            DELETE, S_PERSON | S_KEEPASSXC, "svc", KEEPASSXC, one,
            replies=[R_OK] * 5 + [R_PROMPT, R_OK, R_NO_ANSWER, R_OK]),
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
        "set_keepassxc_prompts": secretservice(
            SET3, S_YES | S_PERSON | S_KEEPASSXC, "svc", KEEPASSXC, one, account="me",
            password="new", replies=[R_OK] * 13 + [R_PROMPT] + [R_OK] * 6 + [R_PROMPT_AFTER]),
        # The removal times out after the provider did it, then the write fails:
        # the old credential is written back.
        "set_removal_late_write_fails": secretservice(
            SET3, S_YES, "svc", GNOME, one, account="me", password="new",
            replies=[R_OK] * 13 + [R_REMOVED_LOST] + [R_OK] * 4 + [R_FAIL]),
        # The old item could not be removed, and the provider writes the new one
        # in its place but does not say where: the new one must stay.
        "set_in_place_nameless": secretservice(
            SET3, S_YES, "svc", GNOME, [ours("me", "old")], account="me", password="new",
            replies=[R_OK] * 13 + [R_FAIL] + [R_OK] * 5 + [R_PROMPT, R_OK, R_NAMELESS]),
        "set_no_default": secretservice(SET3, S_YES, "svc", GNOME, one, account="me",
                                        password="new", default=1),
        "set_locked_alone": secretservice(SET3, S_YES, "svc", GNOME_LOCKED, one, account="me",
                                          password="new"),
        "set_invalid_text": secretservice(SET3, 0, b"sv\xffc", GNOME, [], account="me",
                                          password="pw"),
        "edit_keepassxc": secretservice(EDIT, S_KEEPASSXC, "", KEEPASSXC, []),
        "edit_missing": secretservice(EDIT, S_NO_PROGRAM, "", GNOME, []),
    }
    return seeds


def main():
    for target, seeds in (("wincred", wincred_seeds()), ("secretservice", secretservice_seeds())):
        corpus = HERE / "corpus" / target
        shutil.rmtree(corpus, ignore_errors=True)
        corpus.mkdir(parents=True)
        for name, data in seeds.items():
            (corpus / name).write_bytes(data)


if __name__ == "__main__":
    main()

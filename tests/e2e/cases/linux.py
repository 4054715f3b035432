"""The native Linux program against a real Secret Service (GNOME Keyring, and
KeePassXC and KWallet where a row does not say otherwise):
backend selection, the store commands on the keyring, items that secret-tool
stores and reads, a locked keyring and no Secret Service at all."""

from harness import LINUX, LOCKED_SERVICE, keyring_lines
from program_texts import (DELETE_USAGE, LIST_USAGE, LOGIN_USAGE, PASSWORD_USAGE, SET_USAGE,
                           error_with_usage)

SCHEMA = "quorvel.Credential"


def ours(service: str, account: str, password: str | bytes) -> tuple:
    """An item as quorvel writes it."""
    return ({"service": service, "username": account, "xdg:schema": SCHEMA}, password,
            f"quorvel: {service} (account: {account})")


def written(service: str, account: str, password: str | bytes, sequence: int = 1) -> tuple:
    """An item as a write leaves it: with its number, one more than the
    largest among the items it replaced (none: 1)."""
    attributes, secret, label = ours(service, account, password)
    return ({**attributes, "quorvel:sequence": str(sequence)}, secret, label)


def other_tool(service: str, account: str | None, password: str | bytes) -> tuple:
    """An item as another program leaves it: another schema and label."""
    attributes = {"service": service, "xdg:schema": "org.example.Password"}
    if account is not None:
        attributes["username"] = account
    return (attributes, password, f"{service} (another program)")


def not_found(service: str) -> str:
    return f"*** did not find credentials for '{service}'\n"


def prompt(service: str) -> str:
    return f"credential for '{service}' already exists. Overwrite? [y/N] "


def stored(service: str, account: str) -> str:
    return f"stored '{service}' (account: {account})\n"


ALICE = ours("svc", "alice", "pw")
OTHERS = [ours("other", "bob", "pw2"), other_tool("third", "carol", "pw3")]

# ---------------------------------------------------------------- selection

VALID_HERE = "valid values here are: secret-service"


def refused(value: str, where: str = "") -> str:
    quoted = '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if where:
        return (f"QUORVEL_BACKEND={quoted} names a backend only available on {where}, "
                f"not linux; {VALID_HERE}")
    return f"QUORVEL_BACKEND={quoted} is not a recognised backend; {VALID_HERE}"


SELECTION = [
    {"name": f"linux selection: {label} selects the Secret Service",
     "env": {"QUORVEL_BACKEND": value}, "args": ["password", "svc"],
     "keyring": [ALICE], "stdout": "pw"}
    for label, value in [("unset", None), ("empty", ""), ("blanks", " \t "),
                         ("secret-service", "secret-service"),
                         ("secret-service with blanks", " secret-service\n")]
] + [
    {"name": f"linux selection: {value!r} is refused before the store is touched",
     "env": {"QUORVEL_BACKEND": value}, "args": ["list"], "keyring": [ALICE],
     "status": 1, "stderr": error_with_usage(refused(value.strip(), where), LIST_USAGE),
     "keyring_after": keyring_lines(ALICE)}
    for value, where in [("credential-manager", "windows"), (" credential-manager ", "windows"),
                         ("keychain", "darwin"), ("passwords-app", "darwin"),
                         ("foo", ""), ("Secret-Service", ""), ('say "hi"', "")]
] + [
    {"name": "linux selection: a refused name stops set before it writes",
     "env": {"QUORVEL_BACKEND": "credential-manager"}, "args": ["set", "new", "a", "p"],
     "status": 1, "stderr": error_with_usage(refused("credential-manager", "windows"), SET_USAGE),
     "keyring_after": ""},
    {"name": "linux selection: help needs no backend",
     "env": {"QUORVEL_BACKEND": "credential-manager"}, "args": ["list", "--help"],
     "stdout": "List the service names of all secrets in the backend\n\n" + LIST_USAGE},
]

# ---------------------------------------------------------------- store commands

LOOKUPS = [
    {"name": "linux: login prints the account without a line break",
     "args": ["login", "svc"], "keyring": [ALICE, *OTHERS], "stdout": "alice"},
    {"name": "linux: password prints the password without a line break",
     "args": ["password", "svc"], "keyring": [ALICE, *OTHERS], "stdout": "pw"},
    {"name": "linux: username is login", "args": ["username", "svc"], "keyring": [ALICE],
     "stdout": "alice"},
    {"name": "linux: client_id is login", "args": ["client_id", "svc"], "keyring": [ALICE],
     "stdout": "alice"},
    {"name": "linux: client_secret is password", "args": ["client_secret", "svc"],
     "keyring": [ALICE], "stdout": "pw"},
    {"name": "linux: login of a missing service", "args": ["login", "missing"],
     "keyring": [ALICE], "status": 1, "stderr": not_found("missing")},
    {"name": "linux: password of a missing service", "args": ["password", "missing"],
     "status": 1, "stderr": not_found("missing")},
    {"name": "linux: service names are case-sensitive", "args": ["login", "SVC"],
     "keyring": [ALICE], "status": 1, "stderr": not_found("SVC")},
    {"name": "linux: no trimming of the service name", "args": ["login", " svc"],
     "keyring": [ALICE], "status": 1, "stderr": not_found(" svc")},
    {"name": "linux: an item without an account has an empty login",
     "args": ["login", "svc"], "keyring": [other_tool("svc", None, "pw")]},
    {"name": "linux: an empty password prints nothing", "args": ["password", "svc"],
     "keyring": [ours("svc", "alice", "")]},
    {"name": "linux: another program's item is read", "args": ["password", "third"],
     "keyring": [ALICE, *OTHERS], "stdout": "pw3"},
    {"name": "linux: of several items, the one written last answers login",
     "args": ["login", "svc"],
     "keyring": [other_tool("svc", "zed", "p1"), other_tool("svc", "amy", "p2")],
     "stdout": "amy"},
    {"name": "linux: of several items, the one written last answers password",
     "args": ["password", "svc"],
     "keyring": [other_tool("svc", "zed", "p1"), other_tool("svc", "amy", "p2")],
     "stdout": "p2"},
    {"name": "linux: a password is printed byte for byte", "args": ["password", "svc"],
     "keyring": [ours("svc", "alice", " two\nlines\t\\ ")], "stdout": " two\nlines\t\\ "},
]

LISTING = [
    {"name": "linux: list of an empty keyring prints nothing", "args": ["list"]},
    {"name": "linux: list prints the services sorted, once each",
     "args": ["list"],
     "keyring": [other_tool("b", "x", "1"), ours("a", "y", "2"), other_tool("b", "z", "3"),
                 ours("A", "w", "4"), ours("ab", "v", "5"),
                 ({"no-service": "here"}, "6")],
     "stdout": "A\na\nab\nb\n"},
]

DELETE = [
    {"name": "linux: delete removes the service's item and prints nothing",
     "args": ["delete", "svc"], "keyring": [ALICE, *OTHERS],
     "keyring_after": keyring_lines(*OTHERS)},
    {"name": "linux: delete removes every item of the service",
     "args": ["delete", "svc"],
     "keyring": [other_tool("svc", "a", "1"), other_tool("svc", "b", "2"), *OTHERS],
     "keyring_after": keyring_lines(*OTHERS)},
    {"name": "linux: delete of a missing service", "args": ["delete", "missing"],
     "keyring": [ALICE], "status": 1, "stderr": not_found("missing"),
     "keyring_after": keyring_lines(ALICE)},
]

# The prompt, its answers and --yes are store.py's rows, which run here too;
# these are what only the keyring shows: the item written, and the items of
# other programs that it replaces.
SET = [
    {"name": "linux: set writes one item: service, account, schema and label",
     "args": ["set", "svc", "alice", "pw"], "keyring": OTHERS,
     "stderr": stored("svc", "alice"),
     "keyring_after": keyring_lines(written("svc", "alice", "pw"), *OTHERS)},
    {"name": "linux: set stores a password byte for byte",
     "args": ["set", "svc", "alice", " two\nlines\t\\ "], "stderr": stored("svc", "alice"),
     "keyring_after": keyring_lines(written("svc", "alice", " two\nlines\t\\ "))},
    {"name": "linux: set replaces another program's item once the answer is yes",
     "args": ["set", "svc", "bob", "new"], "stdin": "y\n",
     "keyring": [other_tool("svc", "a", "old"), *OTHERS],
     "stderr": prompt("svc") + stored("svc", "bob"),
     "keyring_after": keyring_lines(written("svc", "bob", "new"), *OTHERS)},
    {"name": "linux: set leaves another program's item when the answer is no",
     "args": ["set", "svc", "bob", "new"], "stdin": "n\n",
     "keyring": [other_tool("svc", "a", "old")], "stderr": prompt("svc") + "aborted\n",
     "keyring_after": keyring_lines(other_tool("svc", "a", "old"))},
    {"name": "linux: set replaces every item that other programs left for the service",
     "args": ["set", "--yes", "svc", "bob", "new"],
     "keyring": [other_tool("svc", "a", "1"), other_tool("svc", "b", "2"), *OTHERS],
     "stderr": stored("svc", "bob"),
     "keyring_after": keyring_lines(written("svc", "bob", "new"), *OTHERS)},
    {"name": "linux: set numbers its item one more than the largest it replaces",
     "args": ["set", "--yes", "svc", "bob", "new"],
     "keyring": [written("svc", "a", "1", 7), written("svc", "bob", "2", 41),
                 other_tool("svc", "c", "3")],
     "stderr": stored("svc", "bob"), "keyring_after": keyring_lines(written("svc", "bob", "new", 42))},
    {"name": "linux: a service differing only in case is a new one",
     "args": ["set", "SVC", "a", "p"], "keyring": [ALICE], "stderr": stored("SVC", "a"),
     "keyring_after": keyring_lines(ALICE, written("SVC", "a", "p"))},
]

SERVICE, ACCOUNT, PASSWORD = "sérvice ✓ 日本 🔑", "ünïcode ✓", "pässwörd ✓ 🔑"
UNICODE = [
    {"name": "linux: set writes Unicode text into the item as it is",
     "args": ["set", SERVICE, ACCOUNT, PASSWORD], "stderr": stored(SERVICE, ACCOUNT),
     "keyring_after": keyring_lines(written(SERVICE, ACCOUNT, PASSWORD))},
    {"name": "linux: login of a Unicode service",
     "args": ["login", SERVICE], "keyring": [ours(SERVICE, ACCOUNT, PASSWORD)],
     "stdout": ACCOUNT},
    {"name": "linux: password of a Unicode service",
     "args": ["password", SERVICE], "keyring": [ours(SERVICE, ACCOUNT, PASSWORD)],
     "stdout": PASSWORD},
    {"name": "linux: list sorts Unicode names by their bytes",
     "args": ["list"],
     "keyring": [ours(SERVICE, "a", "1"), ours("zebra", "b", "2"), ours("Ärger", "c", "3")],
     "stdout": f"{SERVICE}\nzebra\nÄrger\n"},
    {"name": "linux: a Unicode service that is missing",
     "args": ["delete", SERVICE], "status": 1, "stderr": not_found(SERVICE)},
]

# Round trips through the program itself, and through secret-tool, which
# stores and reads items by the same attributes.
ROUND_TRIPS = [
    {"name": "linux round trip: set, then login",
     "before": [("quorvel", ["set", SERVICE, ACCOUNT, PASSWORD])],
     "args": ["login", SERVICE], "stdout": ACCOUNT},
    {"name": "linux round trip: set, then password",
     "before": [("quorvel", ["set", SERVICE, ACCOUNT, PASSWORD])],
     "args": ["password", SERVICE], "stdout": PASSWORD},
    {"name": "linux round trip: set twice with --yes, then password",
     "before": [("quorvel", ["set", "svc", "a", "one"]),
                ("quorvel", ["set", "--yes", "svc", "b", "two"])],
     "args": ["password", "svc"], "stdout": "two"},
    {"name": "linux round trip: set, delete, then login",
     "before": [("quorvel", ["set", "svc", "a", "p"]), ("quorvel", ["delete", "svc"])],
     "args": ["login", "svc"], "status": 1, "stderr": not_found("svc")},
    {"name": "linux round trip: secret-tool stores, quorvel reads the password",
     "before": [("secret-tool", ["store", "--label=by secret-tool", "service", SERVICE,
                                 "username", ACCOUNT], PASSWORD)],
     "args": ["password", SERVICE], "stdout": PASSWORD},
    {"name": "linux round trip: secret-tool stores, quorvel reads the account",
     "before": [("secret-tool", ["store", "--label=by secret-tool", "service", "svc",
                                 "username", "carol"], "pw")],
     "args": ["client_id", "svc"], "stdout": "carol"},
    {"name": "linux round trip: secret-tool stores, quorvel lists",
     "before": [("secret-tool", ["store", "--label=x", "service", "b", "username", "u"], "1"),
                ("secret-tool", ["store", "--label=y", "service", "a"], "2")],
     "args": ["list"], "stdout": "a\nb\n"},
    {"name": "linux round trip: secret-tool stores, quorvel deletes",
     "before": [("secret-tool", ["store", "--label=by secret-tool", "service", "svc",
                                 "username", "carol"], "pw")],
     "args": ["delete", "svc"], "keyring_after": ""},
    {"name": "linux round trip: quorvel stores, secret-tool reads",
     "before": [("quorvel", ["set", SERVICE, ACCOUNT, PASSWORD])],
     "program": "secret-tool", "args": ["lookup", "service", SERVICE], "stdout": PASSWORD},
    {"name": "linux round trip: quorvel stores, secret-tool finds it by account",
     "before": [("quorvel", ["set", "svc", "dave", "pw"])],
     "program": "secret-tool", "args": ["lookup", "service", "svc", "username", "dave"],
     "stdout": "pw"},
    {"name": "linux round trip: quorvel replaces, secret-tool reads the new one",
     "before": [("secret-tool", ["store", "--label=old", "service", "svc", "username", "a"],
                 "old"),
                ("quorvel", ["set", "-y", "svc", "b", "new"])],
     "program": "secret-tool", "args": ["lookup", "service", "svc"], "stdout": "new"},
    {"name": "linux round trip: quorvel stores, secret-tool clears, quorvel finds nothing",
     "before": [("quorvel", ["set", "svc", "a", "p"]),
                ("secret-tool", ["clear", "service", "svc"])],
     "args": ["password", "svc"], "status": 1, "stderr": not_found("svc")},
]

# ---------------------------------------------------------------- no usable keyring

LOCKED = "the Secret Service keyring 'Login' is locked; unlock it and try again"
READ_LOCKED = f"failed to read credential for '{{}}': {LOCKED}"
NO_SERVICE = ("Secret Service unavailable: The name org.freedesktop.secrets was not provided by "
              "any .service files")
NO_BUS = "Secret Service unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY"

UNUSABLE = [
    {"name": f"linux locked: {args[0]} {args[1]} says the keyring is locked",
     "keyring_mode": "locked", "args": args, "status": 1,
     "stderr": "*** " + READ_LOCKED.format(args[1]) + "\n"}
    for args in [["login", LOCKED_SERVICE], ["password", LOCKED_SERVICE],
                 ["password", "missing"], ["client_secret", "missing"]]
] + [
    {"name": "linux locked: delete says the keyring is locked, even for a missing service",
     "keyring_mode": "locked", "args": ["delete", "missing"], "status": 1,
     "stderr": f"*** failed to delete credential for 'missing': {LOCKED}\n"},
    {"name": "linux locked: list says the keyring is locked",
     "keyring_mode": "locked", "args": ["list"], "status": 1,
     "stderr": f"*** failed to enumerate credentials: {LOCKED}\n"},
] + [
    {"name": f"linux locked: set {' '.join(args)} refuses to write blindly",
     "keyring_mode": "locked", "args": ["set", *args], "status": 1,
     "stderr": error_with_usage("could not determine whether a credential for 'new' already "
                                "exists, refusing to risk an unconfirmed overwrite: "
                                + READ_LOCKED.format("new"), SET_USAGE)}
    for args in [["new", "a", "p"], ["-y", "new", "a", "p"]]
] + [
    {"name": f"linux {mode}: {args[0]} fails before its action",
     "keyring_mode": mode, "args": args, "status": 1, "stderr": error_with_usage(cause, usage_text)}
    for mode, cause in [("no-service", NO_SERVICE), ("no-bus", NO_BUS)]
    for args, usage_text in [(["list"], LIST_USAGE), (["login", "svc"], LOGIN_USAGE),
                             (["password", "svc"], PASSWORD_USAGE),
                             (["delete", "svc"], DELETE_USAGE),
                             (["set", "svc", "a", "p"], SET_USAGE)]
] + [
    {"name": "linux no-service: help still works", "keyring_mode": "no-service",
     "args": ["help", "list"],
     "stdout": "List the service names of all secrets in the backend\n\n" + LIST_USAGE},
    {"name": "linux no-service: a completion request checks the backend too",
     "keyring_mode": "no-service", "args": ["__complete", "l"], "status": 1,
     "stderr": error_with_usage(NO_SERVICE, "Usage:\n  quorvel __complete [command-line]\n\n"
                                "Aliases:\n  __complete, __completeNoDesc\n\n"
                                "Flags:\n  -h, --help   help for __complete\n")},
    {"name": "linux no-service: a wrong argument count comes first",
     "keyring_mode": "no-service", "args": ["login"], "status": 1,
     "stderr": error_with_usage("accepts 1 arg(s), received 0", LOGIN_USAGE)},
]

# A result that cannot be written fails with the system's reason.
UNWRITABLE = [
    {"name": f"linux: {args[0]} whose result cannot be written ({sink})",
     "args": args, "keyring": [ALICE], "stdout_to": sink, "status": 1,
     "stderr": f"*** could not write to standard output: {reason}\n"}
    for args in (["login", "svc"], ["password", "svc"], ["list"])
    for sink, reason in (("full", "No space left on device"), ("closed-pipe", "Broken pipe"))
]

EDIT = [
    {"name": "linux: edit without the keyring window installed",
     "args": ["edit"], "env": {"PATH": "/nonexistent"}, "status": 1, "providers": ["gnome-keyring"],
     "stderr": "*** could not open the keyring window: seahorse was not found on PATH; "
               "install the seahorse package\n"},
    {"name": "linux: edit without KWalletManager installed, on KWallet",
     "args": ["edit"], "env": {"PATH": "/nonexistent"}, "status": 1, "providers": ["kwallet"],
     "stderr": "*** could not open the keyring window: kwalletmanager5 was not found on PATH; "
               "install the kwalletmanager package\n"},
]

ROWS = (SELECTION + LOOKUPS + LISTING + DELETE + SET + UNICODE + ROUND_TRIPS + UNUSABLE
        + UNWRITABLE + EDIT)
CASES = [dict(row, platforms=[LINUX]) for row in ROWS]

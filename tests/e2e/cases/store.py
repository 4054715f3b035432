"""The store commands on Wine's real credential store: set, login, password,
list, delete and edit, with credentials of our own and ones other programs
wrote."""

from harness import DOMAIN_PASSWORD, GENERIC, LINUX, WINDOWS, WINE_ONLY, dump_lines, utf16le

NOT_FOUND = "*** did not find credentials for '{}'\n"
PROMPT = "credential for '{}' already exists. Overwrite? [y/N] "

OLD = (GENERIC, "svc", "old-account", utf16le("old-pw"))
# An interrupted run ends with STATUS_CONTROL_C_EXIT (0xC000013A), of which
# Wine's Unix parent sees the low byte.
INTERRUPTED = 0xC000013A & 0xFF
NEW = (GENERIC, "svc", "alice", utf16le("new-pw"))
OTHER = (GENERIC, "other", "bob", utf16le("kept"))

# Credentials as other programs may leave them. (A name with a lone surrogate
# is only listed: Wine turns the bytes of such an argument into U+FFFD before
# the program sees it, so no command line here can name it.)
ODD_ONES = [
    (GENERIC, "no-user", None, utf16le("pw")),
    (GENERIC, "empty-user", "", b""),
    (GENERIC, "odd-length", "bob", b"a\x00b"),
    (GENERIC, "one-byte", "bob", b"a"),
    (GENERIC, "embedded-nul", "carol", utf16le("ab\x00cd")),
    (GENERIC, "lone-surrogate", "dave", b"x\x00\x00\xd8y\x00"),
    (GENERIC, "svc-\ud800", "eve", utf16le("pw")),
    (GENERIC, "astral", "😀 user", utf16le("😀 pw")),
    (DOMAIN_PASSWORD, "domain.example", "DOMAIN\\erin", utf16le("dom")),
    (DOMAIN_PASSWORD, "svc", "DOMAIN\\frank", utf16le("dom")),
]

UNICODE_SERVICE = "sérvice ✓ 日本 😀"
UNICODE_ACCOUNT = "ünïcode ✓ 😀"
UNICODE_PASSWORD = "pässwörd ✓ 日本 😀"

# Rows whose store the Linux keyring holds alike and that behave the same
# there: they run on the native program too (see harness.runs_on).
BOTH = [WINDOWS, LINUX]


def set_existing(name: str, args: list, stdin, replaced: bool) -> dict:
    """set on an existing credential: with consent it is replaced, else kept."""
    prompt = "" if any(a in ("-y", "--yes") for a in args) else PROMPT.format("svc")
    return {
        "name": name,
        "args": args,
        "stdin": stdin,
        "store": [OLD, OTHER],
        "stderr": prompt + ("stored 'svc' (account: alice)\n" if replaced else "aborted\n"),
        "store_after": dump_lines(NEW if replaced else OLD, OTHER),
        "platforms": BOTH,
    }


def lookup(name: str, args: list, stdout: str | bytes, status: int = 0, stderr: str = "",
           store=None) -> dict:
    return {
        "name": name,
        "args": args,
        "store": ODD_ONES + [OLD, OTHER] if store is None else store,
        "status": status,
        "stdout": stdout,
        "stderr": stderr,
    }


CASES = [
    # ---------------------------------------------------------------- set
    {
        "name": "set: two arguments store the service name as the account",
        "platforms": BOTH,
        "args": ["set", "example-service", "s3cret"],
        "stderr": "stored 'example-service' (account: example-service)\n",
        "store_after": dump_lines((GENERIC, "example-service", "example-service",
                                   utf16le("s3cret"))),
    },
    {
        "name": "set: three arguments, a new service: no question even with input waiting",
        "platforms": BOTH,
        "args": ["set", "svc", "alice", "new-pw"],
        "stdin": "n\n",
        "store": [OTHER],
        "stderr": "stored 'svc' (account: alice)\n",
        "store_after": dump_lines(NEW, OTHER),
    },
    set_existing("set: existing, input at its end at once: aborted, unchanged",
                 ["set", "svc", "alice", "new-pw"], None, False),
    set_existing("set: existing, answer Y", ["set", "svc", "alice", "new-pw"], "Y\n", True),
    set_existing("set: existing, answer ' yes '", ["set", "svc", "alice", "new-pw"], " yes \n",
                 True),
    set_existing("set: existing, answer YES CR LF", ["set", "svc", "alice", "new-pw"],
                 "YES\r\n", True),
    set_existing("set: existing, answer y without a line break",
                 ["set", "svc", "alice", "new-pw"], "y", True),
    set_existing("set: existing, answer ye: aborted", ["set", "svc", "alice", "new-pw"], "ye\n",
                 False),
    set_existing("set: existing, answer no: aborted", ["set", "svc", "alice", "new-pw"], "no\n",
                 False),
    set_existing("set: existing, empty line: aborted", ["set", "svc", "alice", "new-pw"], "\n",
                 False),
    set_existing("set: existing, only the first line is the answer",
                 ["set", "svc", "alice", "new-pw"], "n\ny\n", False),
    set_existing("set: -y before the arguments replaces without asking",
                 ["set", "-y", "svc", "alice", "new-pw"], "n\n", True),
    set_existing("set: --yes after the arguments replaces without asking",
                 ["set", "svc", "alice", "new-pw", "--yes"], None, True),
    set_existing("set: -y between the arguments", ["set", "svc", "alice", "-y", "new-pw"], None,
                 True),
    set_existing("set: --yes=false asks", ["set", "--yes=false", "svc", "alice", "new-pw"],
                 None, False),
    {
        "name": "set: a password starting with - after --",
        "platforms": BOTH,
        "args": ["set", "svc", "alice", "--", "-new-pw"],
        "stderr": "stored 'svc' (account: alice)\n",
        "store_after": dump_lines((GENERIC, "svc", "alice", utf16le("-new-pw"))),
    },
    {
        "name": "set: -y and a password starting with - after --",
        "platforms": BOTH,
        "args": ["set", "-y", "svc", "--", "-"],
        "store": [OLD],
        "stderr": "stored 'svc' (account: svc)\n",
        "store_after": dump_lines((GENERIC, "svc", "svc", utf16le("-"))),
    },
    {
        "name": "set: an empty account is stored as an empty user name",
        "platforms": BOTH,
        "args": ["set", "svc", "", "pw"],
        "stderr": "stored 'svc' (account: )\n",
        "store_after": dump_lines((GENERIC, "svc", "", utf16le("pw"))),
    },
    {
        "name": "set: an empty password is stored as an empty blob",
        "platforms": BOTH,
        "args": ["set", "svc", "alice", ""],
        "stderr": "stored 'svc' (account: alice)\n",
        "store_after": dump_lines((GENERIC, "svc", "alice", b"")),
    },
    {
        "name": "set: Unicode service, account and password, astral ones too",
        "platforms": BOTH,
        "args": ["set", UNICODE_SERVICE, UNICODE_ACCOUNT, UNICODE_PASSWORD],
        "stderr": f"stored '{UNICODE_SERVICE}' (account: {UNICODE_ACCOUNT})\n",
        "store_after": dump_lines((GENERIC, UNICODE_SERVICE, UNICODE_ACCOUNT,
                                   utf16le(UNICODE_PASSWORD))),
    },
    {
        "name": "set: blanks around the words are kept",
        "platforms": BOTH,
        "args": ["set", " svc ", "  alice", "pw  "],
        "stderr": "stored ' svc ' (account:   alice)\n",
        "store_after": dump_lines((GENERIC, " svc ", "  alice", utf16le("pw  "))),
    },
    {
        "name": "set: replaces a credential another program wrote without a user name",
        "args": ["set", "--yes", "no-user", "alice", "new-pw"],
        "store": [(GENERIC, "no-user", None, b"a\x00b")],
        "stderr": "stored 'no-user' (account: alice)\n",
        "store_after": dump_lines((GENERIC, "no-user", "alice", utf16le("new-pw"))),
    },
    {
        "name": "set: a domain password of the same name is no generic credential",
        "args": ["set", "svc", "alice", "new-pw"],
        "store": [(DOMAIN_PASSWORD, "svc", "DOMAIN\\frank", utf16le("dom"))],
        "stderr": "stored 'svc' (account: alice)\n",
        "store_after": dump_lines((DOMAIN_PASSWORD, "svc", "DOMAIN\\frank", utf16le("dom")),
                                  NEW),
    },
    # Wine's store cannot hold a name this long: its key name would pass the
    # registry's limit of 256 characters. Reading finds nothing, and the write
    # is refused. Windows takes names of up to 32766 units.
    {
        "name": "set: a write the store refuses ends with the write error" + WINE_ONLY,
        "wine_only": True,
        "args": ["set", "n" * 300, "alice", "pw"],
        "status": 1,
        "stderr": f"*** failed to add credential for '{'n' * 300}': Element not found.\n",
        "store_after": "",
    },
    # Target names compare case-insensitively in the store: another spelling
    # of an existing name is that credential. set asks as for any existing
    # one, and its one write replaces it: the name takes the new spelling
    # (under Wine; Windows has not been measured). Wine folds non-ASCII
    # letters too; how Windows compares them has not been measured.
    {
        "name": "set: another letter case of an existing name is an overwrite of it",
        "args": ["set", "SVC", "alice", "new-pw"],
        "stdin": "y\n",
        "store": [OLD, OTHER],
        "stderr": PROMPT.format("SVC") + "stored 'SVC' (account: alice)\n",
        "store_after": dump_lines((GENERIC, "SVC", "alice", utf16le("new-pw")), OTHER),
    },
    {
        "name": "set: letter case of non-ASCII names is folded too" + WINE_ONLY,
        "wine_only": True,
        "args": ["set", "SÉRVICE", "alice", "new-pw"],
        "store": [(GENERIC, "sérvice", "old", utf16le("old"))],
        "stderr": PROMPT.format("SÉRVICE") + "aborted\n",
        "store_after": dump_lines((GENERIC, "sérvice", "old", utf16le("old"))),
    },

    # ---------------------------------------------------------------- login, password
    lookup("login: prints the account without a line break", ["login", "svc"], "old-account"),
    lookup("login: alias username", ["username", "svc"], "old-account"),
    lookup("login: alias client_id", ["client_id", "other"], "bob"),
    lookup("login: no user name prints nothing", ["login", "no-user"], ""),
    lookup("login: an empty user name prints nothing", ["login", "empty-user"], ""),
    lookup("login: astral characters", ["login", "astral"], "😀 user"),
    lookup("login: missing", ["login", "nope"], "", 1, NOT_FOUND.format("nope")),
    lookup("login: only a domain password of that name is missing",
           ["login", "domain.example"], "", 1, NOT_FOUND.format("domain.example")),
    lookup("login: another letter case finds the credential", ["login", "SVC"], "old-account"),
    lookup("password: prints the password without a line break", ["password", "svc"], "old-pw"),
    lookup("password: alias client_secret", ["client_secret", "other"], "kept"),
    lookup("password: an empty blob prints nothing", ["password", "empty-user"], ""),
    lookup("password: an odd byte count drops the last byte", ["password", "odd-length"], "a"),
    lookup("password: a single byte prints nothing", ["password", "one-byte"], ""),
    lookup("password: text stops at a NUL unit", ["password", "embedded-nul"], "ab"),
    lookup("password: a lone surrogate is kept as its own three bytes",
           ["password", "lone-surrogate"], "x\ud800y".encode("utf-8", "surrogatepass")),
    lookup("password: astral characters", ["password", "astral"], "😀 pw"),
    lookup("password: missing", ["password", "nope"], "", 1, NOT_FOUND.format("nope")),
    lookup("password: a missing Unicode name is quoted as given", ["password", "nöpe ✓"], "", 1,
           NOT_FOUND.format("nöpe ✓")),
    lookup("password: Unicode round trip",
           ["password", UNICODE_SERVICE], UNICODE_PASSWORD,
           store=[(GENERIC, UNICODE_SERVICE, UNICODE_ACCOUNT, utf16le(UNICODE_PASSWORD))]),
    lookup("login: Unicode round trip",
           ["login", UNICODE_SERVICE], UNICODE_ACCOUNT,
           store=[(GENERIC, UNICODE_SERVICE, UNICODE_ACCOUNT, utf16le(UNICODE_PASSWORD))]),

    # ---------------------------------------------------------------- list
    {
        "name": "list: an empty store prints nothing",
        "args": ["list"],
    },
    {
        "name": "list: generic names only, once each, sorted by bytes",
        "args": ["list"],
        "store": ODD_ONES + [OLD, OTHER, (GENERIC, "Zulu", "u", b""),
                             (GENERIC, "alpha", "u", b""), (GENERIC, "Alpha2", "u", b"")],
        "stdout": "".join(name + "\n" for name in [
            "Alpha2", "Zulu", "alpha", "astral", "embedded-nul", "empty-user", "lone-surrogate",
            "no-user", "odd-length", "one-byte", "other", "svc", "svc-\ud800"]),
    },
    {
        "name": "list: Unicode names",
        "args": ["list"],
        "store": [(GENERIC, UNICODE_SERVICE, None, b""), (GENERIC, "ωmega", None, b""),
                  (GENERIC, "zeta", None, b"")],
        "stdout": f"{UNICODE_SERVICE}\nzeta\nωmega\n",
    },

    # ---------------------------------------------------------------- delete
    {
        "name": "delete: removes the credential and prints nothing",
        "args": ["delete", "svc"],
        "store": [OLD, OTHER, (DOMAIN_PASSWORD, "svc", "DOMAIN\\frank", utf16le("dom"))],
        "store_after": dump_lines(OTHER, (DOMAIN_PASSWORD, "svc", "DOMAIN\\frank",
                                          utf16le("dom"))),
    },
    {
        "name": "delete: missing",
        "args": ["delete", "x"],
        "store": [OLD],
        "status": 1,
        "stderr": NOT_FOUND.format("x"),
        "store_after": dump_lines(OLD),
    },
    {
        "name": "delete: a domain password is not removed",
        "args": ["delete", "domain.example"],
        "store": [(DOMAIN_PASSWORD, "domain.example", "DOMAIN\\erin", utf16le("dom"))],
        "status": 1,
        "stderr": NOT_FOUND.format("domain.example"),
        "store_after": dump_lines((DOMAIN_PASSWORD, "domain.example", "DOMAIN\\erin",
                                   utf16le("dom"))),
    },
    {
        "name": "delete: another letter case removes the credential",
        "args": ["delete", "SVC"],
        "store": [OLD, OTHER],
        "store_after": dump_lines(OTHER),
    },

    # ---------------------------------------------------------------- edit
    # control.exe starts and edit returns at once. Under Wine the window has
    # nowhere to show and goes away by itself; whatever is left of it ends with
    # the prefix's server when the run ends.
    {
        "name": "edit: starts the credential manager window and returns",
        "args": ["edit"],
        "store": [OLD],
        "store_after": dump_lines(OLD),
    },

    # ---------------------------------------------------------------- results that cannot be written
    *[
        {
            "name": f"{args[0]}: a result that cannot be written ({sink}) is a failure",
            "args": args,
            "store": [OLD, OTHER],
            "stdout_to": sink,
            "status": 1,
            "stderr": f"*** could not write to standard output: {reason}\n",
        }
        for args in (["login", "svc"], ["password", "svc"], ["list"])
        for sink, reason in (("full", "Disk full."), ("closed-pipe", "Pipe not connected."))
    ],
    {
        "name": "login: nothing to print is no failure even where nothing can be written",
        "args": ["login", "no-user"],
        "store": ODD_ONES,
        "stdout_to": "full",
    },

    # ---------------------------------------------------------------- on a console
    {
        "name": "console: a Unicode password shows intact",
        "args": ["password", "svc"],
        "store": [(GENERIC, "svc", "alice", utf16le("pässwörd ✓ 日本"))],
        "screen": "pässwörd ✓ 日本",
    },
    {
        "name": "console: the question is answered on the terminal",
        "args": ["set", "svc", "alice", "new-pw"],
        "store": [OLD],
        "keys": [(PROMPT.format("svc"), "y\n")],
        "screen": PROMPT.format("svc") + "y\nstored 'svc' (account: alice)",
        "store_after": dump_lines(NEW),
    },
    {
        "name": "console: Ctrl+C at the question ends the run and changes nothing",
        "args": ["set", "svc", "alice", "new-pw"],
        "store": [OLD],
        "keys": [(PROMPT.format("svc"), "\x03")],
        "status": INTERRUPTED,
        "screen": PROMPT.format("svc").rstrip(),
        "store_after": dump_lines(OLD),
    },
    {
        "name": "console: Ctrl+C after an answer was typed is no answer either",
        "args": ["set", "svc", "alice", "new-pw"],
        "store": [OLD],
        "keys": [(PROMPT.format("svc"), "y"), (PROMPT.format("svc") + "y", "\x03")],
        "status": INTERRUPTED,
        "screen": PROMPT.format("svc") + "y",
        "store_after": dump_lines(OLD),
    },
    {
        "name": "console: any other answer on the terminal aborts",
        "args": ["set", "svc", "alice", "new-pw"],
        "store": [OLD],
        "keys": [(PROMPT.format("svc"), "nö\n")],
        "screen": PROMPT.format("svc") + "nö\naborted",
        "store_after": dump_lines(OLD),
    },
]

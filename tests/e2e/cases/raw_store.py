"""The test helper itself: raw credentials go into the store and come back out
exactly as written, and console runs see a real Windows console."""

from harness import DOMAIN_PASSWORD, GENERIC, dump_lines, utf16le

# type, target, user or None, blob: credentials as other programs may leave them.
ODD_ONES = [
    (GENERIC, "plain", "alice", utf16le("secret")),
    (GENERIC, "no-user", None, utf16le("pw")),
    (GENERIC, "empty-user", "", b""),
    (GENERIC, "odd-length", "bob", b"a\x00b"),
    (GENERIC, "embedded-nul", "carol", utf16le("ab\x00cd")),
    (GENERIC, "lone-surrogate", "dave", b"\x00\xd8"),
    (GENERIC, "svc-\ud800", None, b""),
    (GENERIC, "sérvice ✓ 日本", "ünïcode ✓", utf16le("pässwörd ✓")),
    (DOMAIN_PASSWORD, "domain.example", "DOMAIN\\erin", utf16le("dom")),
    (DOMAIN_PASSWORD, "domain-odd", "frank", b"\x01\x02\x03"),
]

# What `credtool dump` shows for them: sorted lines of type, target, user,
# blob as hex, persistence; a lone surrogate as its own three-byte sequence.
ODD_DUMP = (
    b"1\tembedded-nul\tcarol\t61006200000063006400\t2\n"
    b"1\tempty-user\t\t\t2\n"
    b"1\tlone-surrogate\tdave\t00d8\t2\n"
    b"1\tno-user\t(null)\t70007700\t2\n"
    b"1\todd-length\tbob\t610062\t2\n"
    b"1\tplain\talice\t730065006300720065007400\t2\n"
    b"1\tsvc-\xed\xa0\x80\t(null)\t\t2\n"
    b"1\ts\xc3\xa9rvice \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac\t\xc3\xbcn\xc3\xafcode \xe2\x9c\x93\t"
    b"7000e400730073007700f6007200640020001327\t2\n"
    b"2\tdomain-odd\tfrank\t010203\t2\n"
    b"2\tdomain.example\tDOMAIN\\erin\t64006f006d00\t2\n"
)

CASES = [
    {
        "name": "credtool: an empty store dumps nothing",
        "program": "credtool",
        "args": ["dump"],
        "store_after": "",
    },
    {
        "name": "credtool: raw credentials round-trip exactly",
        "program": "credtool",
        "args": ["dump"],
        "store": ODD_ONES,
        "stdout": ODD_DUMP,
        "store_after": dump_lines(*ODD_ONES),
    },
    {
        "name": "credtool: the store is emptied before each case",
        "program": "credtool",
        "args": ["dump"],
        "store": [(GENERIC, "only-this", "u", b"")],
        "stdout": "1\tonly-this\tu\t\t2\n",
    },
    {
        "name": "credtool: non-ASCII target and user from the command line",
        "program": "credtool",
        "args": ["write", "--type", "1", "--target", "sérvice ✓ 日本",
                 "--user", "ünïcode ✓", "--blob", "00d8"],
        "store": [(GENERIC, "kept", None, b"\x01")],
        "store_after": dump_lines((GENERIC, "kept", None, b"\x01"),
                                  (GENERIC, "sérvice ✓ 日本", "ünïcode ✓", b"\x00\xd8")),
    },
    {
        "name": "credtool: a domain password needs a user name",
        "program": "credtool",
        "args": ["write", "--type", "2", "--target", "dom"],
        "status": 1,
        "stderr": "credtool: CredWriteW failed: error 2202\n",
        "store_after": "",
    },
    {
        "name": "credtool: the environment is the base one and the row's changes",
        "program": "credtool",
        "args": ["env", "QUORVEL_BACKEND", "QUORVEL_SET", "LC_ALL", "LANG", "WINEDEBUG",
                 "DISPLAY", "QUORVEL_TEST_WINEPREFIX"],
        "env": {"QUORVEL_BACKEND": "", "QUORVEL_SET": "ü ✓", "LC_ALL": None, "LANG": "C.UTF-8"},
        "stdout": "QUORVEL_BACKEND=\n"
                  "QUORVEL_SET=ü ✓\n"
                  "LC_ALL unset\n"
                  "LANG=C.UTF-8\n"
                  "WINEDEBUG=-all\n"
                  "DISPLAY unset\n"
                  "QUORVEL_TEST_WINEPREFIX unset\n",
    },
    {
        "name": "credtool: files and pipes are no console",
        "program": "credtool",
        "args": ["console", "3"],
        "stdin": "héllo ✓\n",
        "status": 3,
        "stdout": "stdin: not a console, stdout: not a console, stderr: not a console\r\n"
                  "read: [héllo ✓]\r\n",
        "stderr": "type a line: ",
    },
    {
        "name": "credtool: a terminal is a console for all three streams",
        "program": "credtool",
        "args": ["console", "3"],
        "keys": [("type a line: ", "héllo ✓\n")],
        "status": 3,
        "screen": "stdin: console, stdout: console, stderr: console\n"
                  "type a line: héllo ✓\n"
                  "read: [héllo ✓]\n",
    },
]

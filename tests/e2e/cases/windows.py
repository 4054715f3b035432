"""What quorvel.exe does the same on every Windows, where runtimes and stores
differ: its own splitting of the command line, given exactly as the system
hands it over (through the launcher), and the store's size limits, which
Wine's store does not have, checked before anything is read or changed."""

from harness import GENERIC, dump_lines, utf16le

OLD = (GENERIC, "svc", "old-account", utf16le("old-pw"))
PROMPT = "credential for 'svc' already exists. Overwrite? [y/N] "


def split(name: str, command_line: str, service: str, account: str, password: str) -> dict:
    """A set whose words come from this command line: what it stored shows
    how the line was split."""
    return {
        "name": "command line: " + name,
        "command_line": command_line,
        "stderr": f"stored '{service}' (account: {account})\n",
        "store_after": dump_lines((GENERIC, service, account, utf16le(password))),
    }


def too_long(name: str, args: list, message: str, store=None) -> dict:
    """A set that the store's limits refuse: one line, nothing asked or changed."""
    store = [OLD] if store is None else store
    return {
        "name": "limits: " + name,
        "args": args,
        "stdin": "y\n",
        "store": store,
        "status": 1,
        "stderr": f"*** {message}\n",
        "store_after": dump_lines(*store),
    }


def fits(name: str, args: list, service: str, account: str, password: str) -> dict:
    return {
        "name": "limits: " + name,
        "args": args,
        "stderr": f"stored '{service}' (account: {account})\n",
        "store_after": dump_lines((GENERIC, service, account, utf16le(password))),
    }


MANAGER = "for the Windows Credential Manager"
EMOJI_1280 = "🔑" * 640  # 640 characters, 1280 UTF-16 units

CASES = [
    # ------------------------------------------------ splitting the command line
    # "" inside quotes is one quote and the quoted part goes on: the password
    # is all of p"q r, whatever rule the C runtime follows.
    split('"" inside quotes', 'quorvel set svc "p""q r"', "svc", "svc", 'p"q r'),
    # The documented examples, each as the words of a set.
    split("quoted words", 'quorvel set "a b c" d e', "a b c", "d", "e"),
    split("escaped quote and backslash", r'quorvel set "ab\"c" "\\" d', 'ab"c', "\\", "d"),
    split("backslashes not before a quote", r'quorvel set a\\\b d"e f"g h', r"a\\\b", "de fg",
          "h"),
    split("odd backslashes before a quote", r"quorvel set a\\\"b c d", r"a\"b", "c", "d"),
    split("even backslashes before a quote", r'quorvel set a\\\\"b c" d e', r"a\\b c", "d", "e"),
    split("line ends inside quotes", 'quorvel set x y a"b"" c d', "x", "y", 'ab" c d'),
    # The program name: quotes group, backslashes are plain, white space ends it.
    split("quoted program name", '"C:\\Program Files\\q\\"quorvel.exe\tset svc "pass word',
          "svc", "svc", "pass word"),
    # (Wine's C runtime would read C:"odd and dir"q.exe here: two words.)
    split("backslash before a quote in the program name", r'C:\"odd dir\"q.exe set svc pw',
          "svc", "svc", "pw"),
    split("tabs and runs of blanks", "quorvel\tset \t svc\t\tacct  pw  ", "svc", "acct", "pw"),
    split("empty word", 'quorvel set svc acct ""', "svc", "acct", ""),
    split("characters beyond the BMP", 'quorvel set "😀 svc" ünï "p 😀"', "😀 svc", "ünï",
          "p 😀"),
    # A lone surrogate reaches the program as it is (Wine's own start from a
    # Unix command line would have replaced it), and keeps its meaning.
    split("lone surrogates", "quorvel set svc-\udc00 \ud800 p\ud83d", "svc-\udc00", "\ud800",
          "p\ud83d"),
    {
        "name": "command line: a lone surrogate names a stored credential",
        "command_line": 'quorvel password "svc-\ud800"',
        "store": [(GENERIC, "svc-\ud800", "eve", utf16le("pw"))],
        "stdout": "pw",
    },
    {
        "name": "command line: only the program name",
        "command_line": '"C:\\a dir\\quorvel.exe"',
        "stdout_from": ["help"],
    },

    # ------------------------------------------------ the store's size limits
    too_long("a password over 1280 UTF-16 units", ["set", "svc", "acct", "p" * 1281],
             f"the password for 'svc' is too long {MANAGER}: 1281 UTF-16 code units, "
             "the limit is 1280"),
    too_long("units, not characters, are counted", ["set", "-y", "svc", "acct", EMOJI_1280 + "p"],
             f"the password for 'svc' is too long {MANAGER}: 1281 UTF-16 code units, "
             "the limit is 1280"),
    too_long("an account over 512 units", ["set", "svc", "a" * 513, "pw"],
             f"the account for 'svc' is too long {MANAGER}: 513 UTF-16 code units, "
             "the limit is 512"),
    too_long("two words: the service is the account", ["set", "s" * 513, "pw"],
             f"the account for '{'s' * 513}' is too long {MANAGER}: 513 UTF-16 code units, "
             "the limit is 512", store=[]),
    fits("a password of exactly 1280 units", ["set", "svc", "acct", EMOJI_1280], "svc", "acct",
         EMOJI_1280),
    fits("an account of exactly 512 units", ["set", "svc", "a" * 512, "pw"], "svc", "a" * 512,
         "pw"),
]

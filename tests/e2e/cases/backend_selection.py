"""QUORVEL_BACKEND: which values select the Credential Manager, how every other
value is refused before the store is touched, and the commands that never ask."""

from harness import GENERIC, WINDOWS, dump_lines, utf16le
from program_texts import LIST_USAGE, LOGIN_USAGE, SET_USAGE, error_with_usage

STORE = [(GENERIC, "svc", "alice", utf16le("pw"))]
DUMP = dump_lines(*STORE)


def refused(value: str, message: str, args=("list",), usage_text=LIST_USAGE) -> dict:
    return {
        "name": f"backend: {value!r} is refused",
        "args": list(args),
        "env": {"QUORVEL_BACKEND": value},
        "store": STORE,
        "status": 1,
        "stderr": error_with_usage(message, usage_text),
        "store_after": DUMP,
    }


def other_platform(value: str, platforms: str) -> str:
    return (f'QUORVEL_BACKEND="{value}" names a backend only available on {platforms}, '
            "not windows; valid values here are: credential-manager")


def unknown(quoted: str) -> str:
    return (f"QUORVEL_BACKEND={quoted} is not a recognised backend; "
            "valid values here are: credential-manager")


# The choice of the Credential Manager is the Windows build's; linux.py has
# the Linux one.
CASES = [
    {
        "name": "backend: unset selects the Credential Manager",
        "args": ["list"],
        "env": {"QUORVEL_BACKEND": None},
        "store": STORE,
        "stdout": "svc\n",
        "platforms": [WINDOWS],
    },
    *[
        {
            "name": f"backend: {value!r} selects the Credential Manager",
            "args": ["list"],
            "env": {"QUORVEL_BACKEND": value},
            "store": STORE,
            "stdout": "svc\n",
            "platforms": [WINDOWS],
        }
        for value in ["", " \t ", "credential-manager", " credential-manager ",
                      "\tcredential-manager\n"]
    ],
    refused("Credential-Manager", unknown('"Credential-Manager"')),
    refused("keychain", other_platform("keychain", "darwin")),
    refused("passwords-app", other_platform("passwords-app", "darwin")),
    refused("secret-service", other_platform("secret-service", "linux")),
    refused(" keychain\t", other_platform("keychain", "darwin")),
    refused("foo", unknown('"foo"')),
    # The trimmed value is quoted; a double quote, a backslash and control
    # characters are escaped, printable non-ASCII text is kept.
    refused(' say "hi"\\now\x01\x7f\t', unknown(r'"say \"hi\"\\now\x01\x7f"')),
    refused("crédential ✓", unknown('"crédential ✓"')),
    # The refusal comes with the usage of the command that was invoked, and
    # nothing is written.
    refused("foo", unknown('"foo"'), ["set", "-y", "svc", "bob", "new"], SET_USAGE)
    | {"name": "backend: a refused value stops set before the store"},
    refused("foo", unknown('"foo"'), ["username", "svc"], LOGIN_USAGE)
    | {"name": "backend: a refused value stops login, called by its alias"},
    # The argument rule comes first: a wrong count is reported, not the backend.
    {
        "name": "backend: a wrong argument count is reported before the backend",
        "args": ["login"],
        "env": {"QUORVEL_BACKEND": "foo"},
        "status": 1,
        "stderr": error_with_usage("accepts 1 arg(s), received 0", LOGIN_USAGE),
    },
    # Commands that never touch the store do not look at the variable.
    *[
        {
            "name": f"backend: {' '.join(args)} works whatever QUORVEL_BACKEND says",
            "args": args,
            "env": {"QUORVEL_BACKEND": "foo"},
            "stdout_from": args,
        }
        for args in (["version"], ["help"], ["help", "list"], ["completion", "bash"],
                     ["completion", "powershell"], ["list", "--help"], ["set", "-h"], [])
    ],
]

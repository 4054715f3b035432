"""The entry point before the command tree exists: every run prints nothing and
succeeds. Replace these rows as the commands land."""

from harness import GENERIC, utf16le

CASES = [
    {
        "name": "placeholder: no arguments print nothing",
        "args": [],
        "status": 0,
        "stdout": "",
        "stderr": "",
    },
    {
        "name": "placeholder: any arguments, input and environment print nothing",
        "args": ["list", "sérvice ✓", "日本", "--", "-y", ""],
        "env": {"QUORVEL_BACKEND": "", "QUORVEL_OTHER": "ü"},
        "stdin": b"y\n",
        "status": 0,
        "stdout": "",
        "stderr": "",
    },
    {
        "name": "placeholder: leaves the store as it was",
        "args": ["delete", "svc"],
        "store": [(GENERIC, "svc", "alice", utf16le("pw"))],
        "store_after": "1\tsvc\talice\t70007700\t2\n",
    },
    {
        "name": "placeholder: on a console prints nothing",
        "args": ["list"],
        "status": 0,
        "screen": "",
    },
]

#!/usr/bin/env python3
"""The D-Bus method calls each quorvel command sends, counted on a private
GNOME Keyring holding one item for the service among 21, against bounds
written here. Each call is a round trip to the provider or the bus: a change
that adds one fails this test, and then either goes or says here why it is
needed.

    tests/keyring/with-keyring -- tests/keyring/calls_test.py QUORVEL

Counted (count_calls.py): the calls from the command's own connection, with
the monitor attached before the command starts, leaving out Hello, AddMatch
and RemoveMatch.
"""

import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import count_calls  # noqa: E402

OTHERS = 20
KEYRINGS = 2  # GNOME Keyring's "login" and its in-memory "session"


def calls(command):
    status, made = count_calls.count(command, ["org.freedesktop.secrets"],
                                     stdout=subprocess.DEVNULL)
    if status != 0:
        raise SystemExit(f"{' '.join(command)} failed with status {status}")
    return [call for call, _ in made]


def main():
    quorvel = sys.argv[1]
    for i in range(OTHERS):
        subprocess.run(["secret-tool", "store", "--label", f"other{i}", "service", f"other{i}",
                        "username", "u"], input=b"pw", check=True)
    subprocess.run([quorvel, "set", "svc", "bob", "pw"], check=True, stdout=subprocess.DEVNULL)
    items = OTHERS + 1

    lookup = len(calls(["secret-tool", "lookup", "service", "svc"]))
    search = len(calls(["secret-tool", "search", "service", "svc"]))
    # The least any program can ask for every name: the list of keyrings,
    # each one's items, each item's attributes.
    floor = 1 + KEYRINGS + items

    # Each row: the command, its bound, and what each call it may make is for.
    rows = [
        (["password", "svc"], lookup + 1,
         # Ping (the service is there, and its bus name), the provider's
         # name (does a search wait on a locked keyring?), SearchItems,
         # OpenSession, GetSecrets, and one Attributes per matching item
         # (the service name matched exactly): secret-tool lookup's 7 are
         # its proxy's four, OpenSession, SearchItems, GetSecrets.
         "Ping, provider, SearchItems, OpenSession, GetSecrets, Attributes"),
        (["login", "svc"], search - 1,
         # Ping, the provider's name, SearchItems, one Attributes per match.
         "Ping, provider, SearchItems, Attributes"),
        (["list"], floor + KEYRINGS,
         # Ping, Collections, one GetAll per keyring (its items and whether
         # it is locked: a locked one is an error, never a shorter list),
         # one Attributes per item.
         "Ping, Collections, GetAll per keyring, Attributes per item"),
        (["set", "new", "acct", "pw"], 16,
         # The probe (has it a credential?): Ping, provider, SearchItems,
         # and, finding nothing, the keyrings' locks (Collections, Locked
         # per keyring: a locked one may hide it). The write: the locks
         # again (a new operation; a locked keyring is said before any
         # write), ReadAlias (the default keyring), RequestName (the
         # service's turn, which other runs' writes and deletes wait for:
         # two of them never change one service's items at once),
         # SearchItems (the older items, found in the turn), OpenSession,
         # CreateItem, GetSecrets (the read-back), ReleaseName (the turn
         # given back).
         "probe 6, write 10"),
        (["set", "-y", "svc", "alice", "pw2"], 16,
         # The probe asks only whether there is a credential, as login
         # does: Ping, provider, SearchItems, Attributes (no secret, so no
         # session). The write: Collections, Locked per keyring, ReadAlias,
         # RequestName, SearchItems (the older items), Attributes of the
         # match, OpenSession (the first secret to travel), CreateItem,
         # GetSecrets (the read-back), Delete of the older item (after the
         # new one is safe), ReleaseName.
         "probe 4, write 12"),
        (["delete", "svc"], 10,
         # Ping, the keyrings' locks (Collections, Locked per keyring: a
         # delete says that nothing is left, which a locked keyring could
         # belie), RequestName (the turn), provider, SearchItems, Attributes,
         # Delete, ReleaseName.
         "Ping, Collections, Locked per keyring, RequestName, provider, SearchItems, "
         "Attributes, Delete, ReleaseName"),
    ]
    failed = 0
    for args, bound, what in rows:
        made = calls([quorvel, *args])
        ok = len(made) <= bound
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} quorvel {' '.join(args)}: {len(made)} calls "
              f"(bound {bound}: {what})")
        if not ok:
            for call in made:
                print("       ", call)
    print(f"(secret-tool lookup: {lookup} calls, secret-tool search: {search}, floor: {floor})")
    print(f"{len(rows) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

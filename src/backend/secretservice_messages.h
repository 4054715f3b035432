// What the Secret Service backend tells a person: the sentences of its
// failures and of its waits, apart from the rules that choose them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "backend/secretservice.h"
#include "backend/session_bus.h"

namespace quorvel::backend::messages {

// "200 ms", "1 second", "20 seconds", "2 minutes".
std::string DurationText(std::chrono::milliseconds limit);

// A keyring's name: its label, else the last part of its path.
std::string KeyringName(const CollectionState& c);
// "the Secret Service keyring 'NAME' is locked; unlock it and try again"
std::string LockedText(const CollectionState& c);

// No keyring at all.
extern const char kNoCollection[];
// Keyrings, but none is the default to write into.
extern const char kNoDefault[];
// Without a person, an item the provider keeps from this program.
extern const char kAccess[];
// Without a person, a removal the provider asks to confirm.
extern const char kRemoval[];
// Without a person, a new item the provider asks to confirm.
extern const char kCreation[];
// The secret asked for did not arrive.
extern const char kNoSecret[];
// The session could not encode a secret to be sent.
extern const char kNotEncoded[];
// A write whose secret, read back, was not the one sent, in two sessions.
extern const char kReadBackDiffers[];
// A write whose secret could not be read back, in two sessions.
extern const char kReadBackMissing[];
// After a write that timed out, the item that may hold it cannot be read
// without a person.
extern const char kUnreadable[];

// ---- The session bus, when none can be used (see FindSessionBus).

// No socket at `path`, the place `source` names; for kUserDir and
// kRuntimeDir, the only place looked at besides DBUS_SESSION_BUS_ADDRESS.
std::string NoSessionBus(BusSource source, const std::string& path, std::uint32_t uid);
// DBUS_SESSION_BUS_ADDRESS unset in a set-id run, which looks nowhere else.
std::string NoSessionBusSetId();
// A socket that was found but is not used.
struct BusRefusal {
  enum Reason {
    kNoAccess,           // the user may not look at the path
    kNotSocket,          // the path is something else
    kSocketOwner,        // the socket is `owner`'s
    kNotDirectory,       // `directory` is no plain directory (a link, say)
    kDirectoryOwner,     // `directory` is `owner`'s
    kDirectoryWritable,  // others may write to `directory`
  } reason = kNotSocket;
  BusSource source = BusSource::kAddress;
  std::string path;
  std::string directory;
  std::uint32_t owner = 0;
  std::uint32_t uid = 0;  // the real user's, who runs the program
};
std::string SessionBusRefused(const BusRefusal& refusal);
// DBUS_SESSION_BUS_ADDRESS asks to start a bus.
std::string AddressAutolaunch(const std::string& address);
// DBUS_SESSION_BUS_ADDRESS is no D-Bus address.
std::string AddressUnreadable(const std::string& address);
// The bus at `address` could not be reached: `reason`, the system's words.
std::string BusUnreachable(const std::string& address, const std::string& reason);
// A bus without a Secret Service on it, and none it can start.
extern const char kNoProvider[];

// What a wait for the provider's dialog is about, and what its failure says.
struct DialogTexts {
  std::string waiting;       // "waiting for ... " (the notice)
  std::string refused;       // "... was not ...": the context of a failure
  std::string unanswerable;  // no person to answer it
};
// The dialog that unlocks these keyrings (the locked ones among them).
DialogTexts UnlockKeyrings(const std::vector<CollectionState>& collections);
extern const DialogTexts kAccessDialog;
extern const DialogTexts kCreationDialog;
extern const DialogTexts kRemovalDialog;
// The notice's line for a wait: "<waiting> in the dialog of the Secret
// Service provider\n".
std::string WaitingNotice(const DialogTexts& dialog);

// Another run of this program held the turn to change the credential for
// longer than `limit`.
std::string TurnTimedOut(std::chrono::milliseconds limit);
// The keyrings' items changed under every read of `list`.
extern const char kListUnsettled[];

}  // namespace quorvel::backend::messages

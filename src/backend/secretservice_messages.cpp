#include "backend/secretservice_messages.h"

#include "base/quote.h"

namespace quorvel::backend::messages {

std::string DurationText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 60'000 == 0 && ms >= 120'000) return std::to_string(ms / 60'000) + " minutes";
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  const auto s = ms / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

std::string KeyringName(const CollectionState& c) {
  // Some providers leave the label empty (KeePassXC, for a database without
  // a name); the last part of the path is then the only name there is.
  if (!c.label.empty()) return c.label;
  const std::size_t slash = c.path.rfind('/');
  return slash == std::string::npos ? c.path : c.path.substr(slash + 1);
}

namespace {

std::string KeyringText(const CollectionState& c) {
  const std::string name = KeyringName(c);
  return name.empty() ? "the Secret Service keyring" : "the Secret Service keyring '" + name + "'";
}

}  // namespace

std::string LockedText(const CollectionState& c) {
  return KeyringText(c) + " is locked; unlock it and try again";
}

const char kNoCollection[] =
    "the Secret Service offers no keyring; create one in the provider (KWallet: a new wallet "
    "in KWalletManager), or expose one to the Secret Service (KeePassXC: Database Settings, "
    "Secret Service Integration)";

const char kNoDefault[] =
    "the Secret Service has no default keyring; create one, or make one the default, in the "
    "provider and try again";

const char kAccess[] =
    "the Secret Service provider has not confirmed this program's access to the item; run the "
    "command from a terminal of the desktop session to confirm it in the provider's dialog, or "
    "let the provider give access without asking (KeePassXC: Settings, Secret Service "
    "Integration, \"Confirm when passwords are retrieved by clients\")";

const char kRemoval[] =
    "the Secret Service provider asks to confirm the removal of the item; run the command from "
    "a terminal of the desktop session to confirm it in the provider's dialog, or let the "
    "provider remove items without asking (KeePassXC: Settings, Secret Service Integration, "
    "\"Confirm when clients request entry deletion\")";

const char kCreation[] =
    "the Secret Service provider asks to confirm the new item; run the command from a terminal "
    "of the desktop session to confirm it in the provider's dialog";

const char kNoSecret[] = "the Secret Service sent no secret";
const char kNotEncoded[] = "the Secret Service session could not encode the secret";
const char kReadBackDiffers[] =
    "the secret read back after the write was not the one sent, also after a second write in a "
    "new session";
const char kReadBackMissing[] =
    "the secret could not be read back after the write, also after a second write in a new "
    "session";
const char kUnreadable[] = "the item that may hold it cannot be read without confirmation";

namespace {

// What a job does about a missing bus: the user's bus lives as long as the
// user's session (systemd's user manager) runs.
constexpr char kJobAdvice[] =
    "a job outside a login session finds the user's bus only while the user's session runs: "
    "keep it running with loginctl enable-linger, or set DBUS_SESSION_BUS_ADDRESS to the bus's "
    "address";

std::string User(std::uint32_t uid) { return "user " + std::to_string(uid); }

// The variable that named a bus's place, if one did.
const char* SourceVariable(BusSource source) {
  switch (source) {
    case BusSource::kAddress:
      return "DBUS_SESSION_BUS_ADDRESS";
    case BusSource::kRuntimeDir:
      return "XDG_RUNTIME_DIR";
    case BusSource::kUserDir:
      break;
  }
  return nullptr;
}

}  // namespace

std::string NoSessionBus(BusSource source, const std::string& path, std::uint32_t uid) {
  switch (source) {
    case BusSource::kAddress:
      return "no D-Bus session bus at " + path +
             ", which DBUS_SESSION_BUS_ADDRESS names (its session may have ended); " + kJobAdvice;
    case BusSource::kRuntimeDir:
      return "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set, and there is none at " +
             path + " (XDG_RUNTIME_DIR); " + kJobAdvice;
    case BusSource::kUserDir:
      break;
  }
  return "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set, and "
         "there is none at " +
         path + ", where the session of " + User(uid) + " keeps it; " + kJobAdvice;
}

std::string NoSessionBusSetId() {
  return "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set, and a program started "
         "set-user-ID or set-group-ID looks for none elsewhere; set DBUS_SESSION_BUS_ADDRESS";
}

std::string SessionBusRefused(const BusRefusal& r) {
  std::string text = "refused the D-Bus session bus at " + r.path;
  const char* variable = SourceVariable(r.source);
  if (r.source == BusSource::kAddress) {
    text += ", which DBUS_SESSION_BUS_ADDRESS names";
  } else if (variable != nullptr) {
    text += std::string(" (") + variable + ")";
  }
  text += ": ";
  switch (r.reason) {
    case BusRefusal::kNotSocket:
      return text + "it is not a socket";
    case BusRefusal::kNoAccess:
      text += User(r.uid) + ", who runs quorvel, has no access to it";
      break;
    case BusRefusal::kNotDirectory:
      return text + r.directory + " is not a directory (a symbolic link is not followed)";
    case BusRefusal::kDirectoryWritable:
      return text + "other users can write to its directory " + r.directory;
    case BusRefusal::kSocketOwner:
      text += "the socket belongs to " + User(r.owner);
      break;
    case BusRefusal::kDirectoryOwner:
      text += "its directory " + r.directory + " belongs to " + User(r.owner);
      break;
  }
  if (r.reason != BusRefusal::kNoAccess) text += ", and quorvel runs as " + User(r.uid);
  // Another user's variables, as su and sudo -E pass them on.
  if (variable != nullptr) {
    text += std::string("; su and sudo -E keep the caller's ") + variable +
            ": run quorvel with the bus's user's own environment (sudo -u USER, su - USER), "
            "or unset " +
            variable;
  }
  return text;
}

std::string AddressAutolaunch(const std::string& address) {
  return "refused DBUS_SESSION_BUS_ADDRESS=" + text::Quote(address) +
         ": quorvel starts no session bus (a new one has no unlocked keyring); set it to the "
         "address of the user's running bus, or unset it";
}

std::string AddressUnreadable(const std::string& address) {
  return "refused DBUS_SESSION_BUS_ADDRESS=" + text::Quote(address) +
         ": it is not a D-Bus address; set it to the address of the user's running bus, or "
         "unset it";
}

std::string BusUnreachable(const std::string& address, const std::string& reason) {
  return "could not connect to the D-Bus session bus " + address + ": " + reason;
}

const char kNoProvider[] =
    "the D-Bus session bus has no Secret Service: no provider runs on it, and it can start "
    "none; install one and start it in the user's session (GNOME Keyring, KeePassXC with its "
    "Secret Service integration, or KWallet)";

DialogTexts UnlockKeyrings(const std::vector<CollectionState>& collections) {
  std::string names;
  std::size_t count = 0;
  const CollectionState* first = nullptr;
  for (const CollectionState& c : collections) {
    if (!c.locked) continue;
    if (first == nullptr) first = &c;
    ++count;
    names += (names.empty() ? "'" : ", '") + KeyringName(c) + "'";
  }
  const bool one = count == 1;
  const std::string what =
      (one ? "the Secret Service keyring " : "the Secret Service keyrings ") + names;
  return {.waiting = "waiting for " + what + " to be unlocked",
          .refused = what + (one ? " was" : " were") + " not unlocked",
          .unanswerable = first != nullptr ? LockedText(*first) : std::string()};
}

const DialogTexts kAccessDialog = {
    .waiting = "waiting for this program's access to the item to be confirmed",
    .refused = "this program's access to the item was not confirmed",
    .unanswerable = kAccess};

const DialogTexts kCreationDialog = {.waiting = "waiting for the new item to be confirmed",
                                     .refused = "the new item was not confirmed",
                                     .unanswerable = kCreation};

const DialogTexts kRemovalDialog = {
    .waiting = "waiting for the removal of the item to be confirmed",
    .refused = "the removal of the item was not confirmed",
    .unanswerable = kRemoval};

std::string WaitingNotice(const DialogTexts& dialog) {
  return dialog.waiting + " in the dialog of the Secret Service provider\n";
}

std::string TurnTimedOut(std::chrono::milliseconds limit) {
  return "another run of quorvel was changing this credential and did not finish within " +
         DurationText(limit) + "; nothing was changed";
}

const char kListUnsettled[] = "the keyrings' items kept changing while they were read; try again";

}  // namespace quorvel::backend::messages

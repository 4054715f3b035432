#include "backend/secretservice_messages.h"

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

Window EditWindow(const std::string& provider) {
  // KeePassXC shows its main window when started again; KWallet's wallets
  // are KWalletManager's; Seahorse shows the keyrings of GNOME Keyring and
  // of other providers.
  if (provider.starts_with("kwalletd")) {
    return {"kwalletmanager5",
            "could not open the keyring window: kwalletmanager5 was not found on PATH; install "
            "the kwalletmanager package"};
  }
  if (provider.starts_with("keepassxc")) {
    return {"keepassxc",
            "could not open the keyring window: keepassxc, which provides the Secret Service "
            "here, was not found on PATH; open KeePassXC from the desktop"};
  }
  return {"seahorse",
          "could not open the keyring window: seahorse was not found on PATH; install the "
          "seahorse package"};
}

}  // namespace quorvel::backend::messages

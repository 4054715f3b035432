#include "backend/secretservice_providers.h"

#include <array>

namespace quorvel::backend {
namespace {

constexpr std::string_view kSeahorseMissing =
    "could not open the keyring window: seahorse was not found on PATH; install the seahorse "
    "package";

// KeePassXC shows its main window when started again; KWallet's wallets are
// KWalletManager's; Seahorse shows the keyrings of GNOME Keyring and of other
// providers.
constexpr std::array kProviders = {
    ProviderTraits{
        .name = "keepassxc",
        .match = NameMatch::kPrefix,
        .search_may_wait = true,
        .confirms_reads = true,
        .window = "keepassxc",
        .window_missing = "could not open the keyring window: keepassxc, which provides the "
                          "Secret Service here, was not found on PATH; open KeePassXC from the "
                          "desktop",
    },
    ProviderTraits{
        .name = "kwalletd",
        .match = NameMatch::kPrefix,
        .window = "kwalletmanager5",
        .window_missing = "could not open the keyring window: kwalletmanager5 was not found on "
                          "PATH; install the kwalletmanager package",
    },
    ProviderTraits{
        .name = "gnome-keyring-daemon",
        .match = NameMatch::kExact,
        .window = "seahorse",
        .window_missing = kSeahorseMissing,
    },
    ProviderTraits{
        .name = "",
        .match = NameMatch::kPrefix,
        .window = "seahorse",
        .window_missing = kSeahorseMissing,
    },
};

bool Matches(const ProviderTraits& row, std::string_view provider) {
  return row.match == NameMatch::kExact ? provider == row.name : provider.starts_with(row.name);
}

}  // namespace

const ProviderTraits& TraitsOf(std::string_view provider) {
  for (const ProviderTraits& row : kProviders) {
    if (Matches(row, provider)) return row;
  }
  return kProviders.back();
}

std::span<const ProviderTraits> ProviderTable() { return kProviders; }

}  // namespace quorvel::backend

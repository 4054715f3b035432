// What sets the Secret Service's providers apart, one row per provider, so
// that the rules, the D-Bus adapter and the messages decide alike.
#pragma once

#include <span>
#include <string_view>

namespace quorvel::backend {

// How a row's name is compared with the provider's program name.
enum class NameMatch {
  kExact,
  // The program's name starts with it: kwalletd5, kwalletd6; and
  // "keepassxc (deleted)", the name a running program keeps after an update
  // has replaced its file.
  kPrefix,
};

struct ProviderTraits {
  std::string_view name;  // the program, or the start of its name; empty: any other
  NameMatch match = NameMatch::kExact;
  // A search may wait on the provider's unlock dialog while a keyring is
  // locked (KeePassXC's "unlock before search"): then the locks are checked
  // before a search.
  bool search_may_wait = false;
  // A person confirms each read of a secret, with the provider's default
  // settings, also of an item this program has just written.
  bool confirms_reads = false;
  // The window `edit` starts, looked for on PATH, and the failure when it is
  // not there.
  std::string_view window;
  std::string_view window_missing;
};

// The row of `provider`, SecretServiceApi::Provider()'s answer; the last
// row (Seahorse's window, nothing else set) when no other matches, as for
// an unknown provider ("").
const ProviderTraits& TraitsOf(std::string_view provider);

// Every row, the one for any other provider last.
std::span<const ProviderTraits> ProviderTable();

}  // namespace quorvel::backend

#include "cmd/store_choice.h"

#include <algorithm>
#include <cstdint>

#include "base/quote.h"
#include "base/text.h"

namespace quorvel::cmd {
namespace {

constexpr std::string_view onDarwin[] = {"darwin"};
constexpr std::string_view onWindows[] = {"windows"};
constexpr std::string_view onLinux[] = {"linux"};

std::string Join(std::span<const std::string_view> items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

constinit const std::array<KnownBackend, 4> knownBackendNames = {{
    {keychainName, onDarwin},
    {passwordsAppName, onDarwin},
    {credentialManagerName, onWindows},
    {secretServiceName, onLinux},
}};

std::string backendEnvValue(const platform::Environment& env) {
  std::optional<std::string> value = env.Get(std::string(backendEnvVariable));
  if (!value) return {};
  return text::TrimUnicodeSpace(*value);
}

Result<std::unique_ptr<backend::Backend>> selectBackend(platform::Io& io) {
  const std::string value = backendEnvValue(io.env);
  const std::string_view name = value.empty() ? backendNamesHere.front() : value;
  if (std::ranges::find(backendNamesHere, name) != backendNamesHere.end()) {
    return NewBackendHere(name, io);
  }
  return Fail(errUnrecognisedBackend(value, platformHere, backendNamesHere));
}

Error errUnrecognisedBackend(std::string_view value, std::string_view platform,
                             std::span<const std::string_view> validHere) {
  const std::string valid = Join(validHere);
  const std::string quoted = std::string(backendEnvVariable) + "=" + text::Quote(value);
  for (const KnownBackend& known : knownBackendNames) {
    if (known.name != value) continue;
    return Error::New(quoted + " names a backend only available on " + Join(known.platforms) +
                      ", not " + std::string(platform) + "; valid values here are: " + valid);
  }
  return Error::New(quoted + " is not a recognised backend; valid values here are: " + valid);
}

}  // namespace quorvel::cmd

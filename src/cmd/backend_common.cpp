#include "cmd/backend_common.h"

#include <cstdint>

#include "base/quote.h"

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

// The length of the Unicode white space (property White_Space) that starts
// at s[i], 0 when there is none.
std::size_t SpaceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned d = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Whether a white-space character of `n` bytes ends at s[end].
bool SpaceEndsAt(std::string_view s, std::size_t end, std::size_t n) {
  return end >= n && SpaceAt(s, end - n) == n;
}

std::string TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (std::size_t n = SpaceAt(s, begin)) begin += n;
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t n = 0;
    for (std::size_t len : {1u, 2u, 3u}) {
      if (SpaceEndsAt(s, end, len)) {
        n = len;
        break;
      }
    }
    if (n == 0) break;
    end -= n;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace

constinit const std::array<KnownBackend, 4> knownBackendNames = {{
    {"keychain", onDarwin},
    {"passwords-app", onDarwin},
    {"credential-manager", onWindows},
    {"secret-service", onLinux},
}};

std::string backendEnvValue(const platform::Environment& env) {
  std::optional<std::string> value = env.Get(std::string(backendEnvVariable));
  if (!value) return {};
  return TrimSpace(*value);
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

// UTF-8 inside the program, UTF-16 only at the Windows boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::text {

// UTF-8 to UTF-16. The result's c_str() is the NUL-terminated form that
// Win32 calls take. A three-byte sequence that encodes a lone surrogate
// becomes that unit; any other invalid byte becomes U+FFFD. Text containing
// a NUL cannot be passed to the system and fails with "invalid argument".
[[nodiscard]] Result<std::u16string> ToUtf16(std::string_view utf8);

// How many UTF-16 units ToUtf16 makes of `utf8` (a NUL counting as one), as
// the system counts text; without making the copy.
std::size_t Utf16Length(std::string_view utf8);

// UTF-16 to UTF-8, up to the first NUL unit. Surrogate pairs are joined; an
// unpaired surrogate is kept as its own three-byte sequence, never replaced.
std::string ToUtf8(std::u16string_view utf16);
// The same for a NUL-terminated array; null gives empty text.
std::string ToUtf8(const char16_t* utf16);

// One UTF-8 sequence at the start of a text.
struct Rune {
  char32_t cp = 0;       // the code point, or the lone byte's value when invalid
  std::size_t size = 0;  // bytes taken (1 for an invalid byte)
  bool valid = false;
};

// Decodes the sequence at the start of `s` (which must not be empty). Overlong
// forms, values above U+10FFFF, truncated sequences and, unless `surrogates`
// is set, encoded surrogates are invalid and take one byte.
Rune DecodeRune(std::string_view s, bool surrogates = false);

// Appends the UTF-8 form of `cp`; a surrogate becomes its three-byte form.
void AppendUtf8(std::string& out, char32_t cp);

// Whether `c` is an ASCII letter, digit or underscore: a character that an
// identifier may hold in every shell, and an environment variable's name.
constexpr bool IsIdentifierChar(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'_';
}

// ASCII letters in lower (upper) case; every other byte unchanged.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);

// `s` without leading and trailing Unicode white space (the White_Space
// property); the command-line layer's ASCII trims are cli::TrimAsciiSpace.
std::string TrimUnicodeSpace(std::string_view s);

// The length in bytes of the Unicode white-space character that `s` starts
// with; 0 when it starts with none. Three bytes of `s` decide.
std::size_t SpaceLength(std::string_view s);

// Overwrites a buffer that held a secret, in a way the optimiser keeps.
void Wipe(std::string& s);
void Wipe(std::u16string& s);
void Wipe(void* p, std::size_t n);
// Overwrites each word and empties the list. What the list let go of before
// (an erased word, the old storage of a list that grew past its reserve) is
// beyond its reach: such lists are built at their final size.
void Wipe(std::vector<std::string>& words);

// Wipes a text or a list of words that may hold a secret when the scope it
// is made in ends, whichever way it ends.
template <class Secret>
class WipedAtScopeEnd {
 public:
  explicit WipedAtScopeEnd(Secret& secret) : secret_(secret) {}
  WipedAtScopeEnd(const WipedAtScopeEnd&) = delete;
  WipedAtScopeEnd& operator=(const WipedAtScopeEnd&) = delete;
  ~WipedAtScopeEnd() { Wipe(secret_); }

 private:
  Secret& secret_;
};

}  // namespace quorvel::text

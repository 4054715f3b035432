#include "base/text.h"

#include <cstdint>

namespace quorvel::text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

Rune DecodeRune(std::string_view s, bool surrogates) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const Rune invalid{b0, 1, false};
  if (b0 < 0x80) return {b0, 1, true};
  // Length of the sequence and the smallest code point it may encode, so
  // that overlong forms count as invalid.
  std::size_t size = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return invalid;
  }
  if (s.size() < size) return invalid;
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u) return invalid;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF) return invalid;
  if (!surrogates && cp >= 0xD800 && cp <= 0xDFFF) return invalid;
  return {cp, size, true};
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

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

}  // namespace

Result<std::u16string> ToUtf16(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return Fail("invalid argument");
  std::u16string out;
  // The result has at most one unit per input byte, so the string never grows
  // (which would leave a copy of a secret behind in freed memory).
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A lone surrogate written as three bytes is carried over as that unit.
    const Rune r = DecodeRune(utf8.substr(i), /*surrogates=*/true);
    if (!r.valid) {
      // One replacement per invalid byte; decoding resumes at the next byte.
      out += kReplacement;
    } else if (r.cp >= 0x10000) {
      const char32_t v = r.cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(r.cp);
    }
    i += r.size;
  }
  return out;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    // As ToUtf16: one unit per invalid byte, two above the BMP.
    const Rune r = DecodeRune(utf8.substr(i), /*surrogates=*/true);
    units += r.valid && r.cp >= 0x10000 ? 2 : 1;
    i += r.size;
  }
  return units;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Room for the longest result (three bytes per unit), so that growing the
  // string never leaves a copy of a secret behind in freed memory.
  out.reserve(3 * utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::string ToUtf8(const char16_t* utf16) {
  if (utf16 == nullptr) return {};
  return ToUtf8(std::u16string_view(utf16));
}

void Wipe(void* p, std::size_t n) {
  auto* v = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

// Wipes the whole capacity: text may have stood past the current size.
void Wipe(std::string& s) {
  s.resize(s.capacity());
  Wipe(s.data(), s.size());
  s.clear();
}

void Wipe(std::u16string& s) {
  s.resize(s.capacity());
  Wipe(s.data(), s.size() * sizeof(char16_t));
  s.clear();
}

void Wipe(std::vector<std::string>& words) {
  for (std::string& word : words) Wipe(word);
  words.clear();
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::size_t SpaceLength(std::string_view s) { return SpaceAt(s, 0); }

std::string TrimUnicodeSpace(std::string_view s) {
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

}  // namespace quorvel::text

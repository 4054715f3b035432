#include "base/quote.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quorvel::text {
namespace {

// Inclusive range of printable code points.
struct Range {
  char32_t first;
  char32_t last;
};

// Generated from the Unicode Character Database by tools/gen_printable_table.py.
constexpr Range kPrintable[] = {
#include "base/printable_table.inc"
};

// The binary search needs sorted, disjoint, non-empty ranges.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kPrintable); ++i) {
    if (kPrintable[i].first > kPrintable[i].last) return false;
    if (i + 1 < std::size(kPrintable) && kPrintable[i].last >= kPrintable[i + 1].first) {
      return false;
    }
  }
  return true;
}());

// Decodes the well-formed UTF-8 sequence at the start of `s` into `cp` and
// returns its length, or returns 0 when the first byte does not begin one
// (stray continuation, overlong form, surrogate, past U+10FFFF, truncated).
std::size_t DecodeOne(std::string_view s, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len = 0;
  char32_t value = 0;
  // Bounds of the second byte; they rule out overlong forms, surrogates and
  // code points past U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    value = c & 0x0Fu;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    value = c & 0x07u;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (byte(k) & 0x3Fu);
  }
  cp = value;
  return len;
}

void AppendHex(std::string& out, char kind, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '\\';
  out += kind;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kDigits[(value >> shift) & 0xFu];
  }
}

}  // namespace

bool IsPrintable(char32_t cp) {
  // The first range that starts past cp; cp is printable if the one before
  // it reaches cp.
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                                    [](char32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(kPrintable) && cp <= std::prev(it)->last;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = DecodeOne(s.substr(i), cp);
    if (len == 0) {
      // One escape per byte that is not part of valid UTF-8; decoding
      // resumes at the next byte.
      AppendHex(out, 'x', static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\a':
        out += "\\a";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\v':
        out += "\\v";
        break;
      default:
        if (IsPrintable(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x20 || cp == 0x7F) {
          // ASCII controls read best as the byte they are.
          AppendHex(out, 'x', cp, 2);
        } else if (cp < 0x10000) {
          AppendHex(out, 'u', cp, 4);
        } else {
          AppendHex(out, 'U', cp, 8);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace quorvel::text

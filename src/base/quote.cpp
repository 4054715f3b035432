#include "base/quote.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "base/text.h"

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

void AppendHex(std::string& out, char kind, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '\\';
  out += kind;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kDigits[(value >> shift) & 0xFu];
  }
}

// Appends the valid code point `cp` as it stands between two `quote`
// characters: the quote and the backslash escaped, printable text as it is,
// everything else as an escape.
void AppendQuoted(std::string& out, char32_t cp, char quote) {
  switch (cp) {
    case U'\\':
      out += "\\\\";
      return;
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += quote;
  } else if (IsPrintable(cp)) {
    AppendUtf8(out, cp);
  } else if (cp < 0x20 || cp == 0x7F) {
    // ASCII controls read best as the byte they are.
    AppendHex(out, 'x', cp, 2);
  } else if (cp < 0x10000) {
    AppendHex(out, 'u', cp, 4);
  } else {
    AppendHex(out, 'U', cp, 8);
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
    const Rune r = DecodeRune(s.substr(i));
    if (r.valid) {
      AppendQuoted(out, r.cp, '"');
    } else {
      // One escape per byte that is not part of valid UTF-8; decoding
      // resumes at the next byte.
      AppendHex(out, 'x', r.cp, 2);
    }
    i += r.size;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t cp) {
  std::string out = "'";
  AppendQuoted(out, cp, '\'');
  out += '\'';
  return out;
}

std::string QuoteByte(unsigned char byte) {
  std::string out = "'";
  AppendHex(out, 'x', byte, 2);
  out += '\'';
  return out;
}

}  // namespace quorvel::text

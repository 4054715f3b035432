// Properties of the UTF-8 / UTF-16 conversions, on any bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/check.h"

namespace {

using namespace quorvel;

using quorvel::fuzz::Check;

// The code point of the sequence at s[i] and its length, accepting encoded
// surrogates (generalized UTF-8), or nothing for a byte that starts none.
struct Decoded {
  std::uint32_t cp;
  std::size_t len;
};
std::optional<Decoded> DecodeLoose(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned c = b(0);
  std::size_t len = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if (c < 0x80) return Decoded{c, 1};
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
  if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
  if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF) return std::nullopt;
  return Decoded{cp, len};
}

bool IsSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Whether `s` is text that UTF-16 can carry unchanged both ways: valid UTF-8
// in which encoded surrogates may stand alone (WTF-8), but no encoded lead
// surrogate is followed by an encoded trail one (that pair is a supplementary
// character, written in four bytes).
bool IsWtf8(std::string_view s, bool& has_surrogate) {
  has_surrogate = false;
  bool after_lead = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::optional<Decoded> d = DecodeLoose(s, i);
    if (!d || d->cp == 0) return false;
    if (after_lead && d->cp >= 0xDC00 && d->cp <= 0xDFFF) return false;
    after_lead = d->cp >= 0xD800 && d->cp <= 0xDBFF;
    has_surrogate = has_surrogate || IsSurrogate(d->cp);
    i += d->len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Bytes as UTF-8.
  const Result<std::u16string> wide = text::ToUtf16(bytes);
  const bool has_nul = bytes.find('\0') != std::string_view::npos;
  Check(wide.has_value() != has_nul, "ToUtf16 fails exactly on text with a NUL");
  if (wide) {
    Check(wide->size() <= bytes.size(), "ToUtf16 gives at most one unit per byte");
    Check(wide->find(u'\0') == std::u16string::npos, "ToUtf16 adds no NUL");
    Check(text::Utf16Length(bytes) == wide->size(), "Utf16Length counts the units of ToUtf16");
    bool has_surrogate = false;
    if (IsWtf8(bytes, has_surrogate)) {
      Check(text::ToUtf8(*wide) == bytes, "ToUtf8(ToUtf16(s)) == s for UTF-8 and WTF-8");
    }
    // Whatever went in, what comes back is text that round-trips.
    const std::string back = text::ToUtf8(*wide);
    const Result<std::u16string> again = text::ToUtf16(back);
    Check(again.has_value() && *again == *wide, "ToUtf16(ToUtf8(ToUtf16(s))) == ToUtf16(s)");
  }

  // Bytes as UTF-16 units: every unit sequence without NUL, paired or not,
  // survives the trip through UTF-8.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string narrow = text::ToUtf8(units);
  const std::size_t nul = units.find(u'\0');
  const std::u16string_view before_nul = std::u16string_view(units).substr(0, nul);
  Check(narrow == text::ToUtf8(before_nul), "ToUtf8 stops at the first NUL");
  Check(text::ToUtf8(units.c_str()) == narrow, "both forms of ToUtf8 agree");
  const Result<std::u16string> again = text::ToUtf16(narrow);
  Check(again.has_value() && *again == before_nul, "ToUtf16(ToUtf8(u)) == u up to a NUL");
  return 0;
}

// Properties of the quoted form of text in messages, on any bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/text.h"
#include "fuzz/check.h"

namespace {

using namespace quorvel;

using quorvel::fuzz::Check;

// Decodes one strictly valid UTF-8 sequence at s[i]; its length, 0 if none.
std::size_t DecodeStrict(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned c = b(0);
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (c < 0x80) len = 1, value = c;
  if (c >= 0xC2 && c <= 0xDF) len = 2, value = c & 0x1F, min = 0x80;
  if (c >= 0xE0 && c <= 0xEF) len = 3, value = c & 0x0F, min = 0x800;
  if (c >= 0xF0 && c <= 0xF4) len = 4, value = c & 0x07, min = 0x10000;
  if (len == 0 || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b(k) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

std::optional<char32_t> Hex(std::string_view digits) {
  char32_t value = 0;
  for (char d : digits) {
    int v = -1;
    if (d >= '0' && d <= '9') v = d - '0';
    if (d >= 'a' && d <= 'f') v = d - 'a' + 10;
    if (d >= 'A' && d <= 'F') v = d - 'A' + 10;
    if (v < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(v);
  }
  return value;
}

// The text a quoted form stands for, or nothing when it is not one.
std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size();) {
    const char c = q[i];
    if (c == '"') return std::nullopt;  // an unescaped quote would end the string early
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= q.size()) return std::nullopt;
    const char kind = q[i + 1];
    i += 2;
    std::size_t digits = 0;
    switch (kind) {
      case '"':
        out += '"';
        continue;
      case '\\':
        out += '\\';
        continue;
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    if (i + digits > q.size()) return std::nullopt;
    const std::optional<char32_t> value = Hex(q.substr(i, digits));
    if (!value) return std::nullopt;
    i += digits;
    if (kind == 'x') {
      out += static_cast<char>(*value);  // a byte, not a code point
    } else {
      if (*value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
      text::AppendUtf8(out, *value);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::string q = text::Quote(s);
  Check(q.size() >= 2 && q.front() == '"' && q.back() == '"', "starts and ends with a quote");
  for (std::size_t i = 0; i < q.size();) {
    char32_t cp = 0;
    const std::size_t len = DecodeStrict(q, i, cp);
    Check(len != 0, "the quoted form is valid UTF-8");
    Check(text::IsPrintable(cp), "the quoted form holds only printable characters");
    i += len;
  }
  const std::optional<std::string> back = Unquote(q);
  Check(back.has_value(), "the quoted form reads back");
  Check(back == s, "reading the quoted form back gives the text");
  return 0;
}

#include "cli/strings.h"

#include <array>

#include "base/quote.h"
#include "base/text.h"

namespace quorvel::cli {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::size_t CountRunes(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(text::DecodeRune(s).size);
    ++n;
  }
  return n;
}

std::optional<bool> ParseBool(std::string_view s) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (s == t) return true;
  }
  for (auto f : kFalse) {
    if (s == f) return false;
  }
  return std::nullopt;
}

std::string BoolSyntaxError(std::string_view value) {
  return "strconv.ParseBool: parsing " + text::Quote(value) + ": invalid syntax";
}

std::string_view TrimAsciiSpaceRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimAsciiSpace(std::string_view s) {
  s = TrimAsciiSpaceRight(s);
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

namespace {

// Whether the word can stand between back quotes unchanged and unambiguous.
bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    const text::Rune r = text::DecodeRune(s);
    s.remove_prefix(r.size);
    if (!r.valid) return false;
    if (r.size > 1) {
      if (r.cp == 0xFEFF) return false;  // invisible
      continue;
    }
    if ((r.cp < ' ' && r.cp != '\t') || r.cp == '`' || r.cp == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string BackquotedList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += CanBackquote(words[i]) ? "`" + words[i] + "`" : text::Quote(words[i]);
  }
  out += ']';
  return out;
}

std::string SettingVariable(std::string_view program, std::string_view suffix) {
  std::string name(program);
  name += '_';
  name += suffix;
  std::string out;
  std::string_view rest = name;
  while (!rest.empty()) {
    const text::Rune r = text::DecodeRune(rest);
    rest.remove_prefix(r.size);
    char32_t c = r.cp;
    if (r.valid && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    const bool keep = r.valid && text::IsIdentifierChar(c);
    out += keep ? static_cast<char>(c) : '_';
  }
  return out;
}

}  // namespace quorvel::cli

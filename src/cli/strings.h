// Small text helpers shared by the command-line layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// One UTF-8 sequence at the start of a text.
struct Rune {
  char32_t cp = 0;       // the code point, or the lone byte's value when invalid
  std::size_t size = 0;  // bytes taken (1 for an invalid byte)
  bool valid = false;
};

// Decodes the sequence at the start of `s` (which must not be empty). Overlong
// forms, surrogates and values above U+10FFFF are invalid and take one byte.
Rune DecodeRune(std::string_view s);

// The number of UTF-8 sequences (an invalid byte counts as one).
std::size_t CountRunes(std::string_view s);

// The accepted spellings of a boolean: 1 t T TRUE true True, 0 f F FALSE false False.
std::optional<bool> ParseBool(std::string_view s);

// The error text for a value that is not one of those spellings.
std::string BoolSyntaxError(std::string_view value);

// `s` without trailing white space.
std::string_view TrimRight(std::string_view s);
// `s` without leading and trailing white space.
std::string_view Trim(std::string_view s);

// A code point in single quotes, with the same escapes as text::Quote.
std::string QuoteRune(char32_t cp);

// The words as a bracketed list, each in back quotes when it can be written
// so, else double-quoted: [`foo` "a\tb"].
std::string BackquotedList(const std::vector<std::string>& words);

// ASCII lower case; other bytes unchanged.
std::string AsciiLower(std::string_view s);

// The environment variable for a setting of the program `program`: program,
// "_" and `suffix`, upper-cased, every character other than A-Z, 0-9 and "_"
// turned into "_".
std::string SettingVariable(std::string_view program, std::string_view suffix);

}  // namespace quorvel::cli

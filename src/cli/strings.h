// Small text helpers shared by the command-line layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// The number of UTF-8 sequences (an invalid byte counts as one).
std::size_t CountRunes(std::string_view s);

// The accepted spellings of a boolean: 1 t T TRUE true True, 0 f F FALSE false False.
std::optional<bool> ParseBool(std::string_view s);

// The error text for a value that is not one of those spellings.
std::string BoolSyntaxError(std::string_view value);

// `s` without trailing ASCII white space (space, \t \n \v \f \r).
std::string_view TrimAsciiSpaceRight(std::string_view s);
// `s` without leading and trailing ASCII white space.
std::string_view TrimAsciiSpace(std::string_view s);

// The words as a bracketed list, each in back quotes when it can be written
// so, else double-quoted: [`foo` "a\tb"].
std::string BackquotedList(const std::vector<std::string>& words);

// The environment variable for a setting of the program `program`: program,
// "_" and `suffix`, upper-cased, every character other than A-Z, 0-9 and "_"
// turned into "_".
std::string SettingVariable(std::string_view program, std::string_view suffix);

}  // namespace quorvel::cli

// Parsing of a command's words into boolean options and positional arguments.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace quorvel::cli {

// The words of one command, parsed.
struct ParsedWords {
  std::map<std::string, bool> values;  // every option by long name, default or given
  std::vector<std::string> given;      // long names of the options given, in order
  std::vector<std::string> positional;
  bool after_dash_dash = false;  // "--" was seen: later words are positional
};

// Parses `words` against `options`. Options may stand anywhere; "--" ends them;
// a lone "-" is positional; one-letter options may be grouped (-hy); a value
// is only ever given as "=value". The first malformed or unknown option fails.
// The positional words are copies, which a caller whose words may hold a
// password wipes.
[[nodiscard]] Result<ParsedWords> ParseOptions(const std::vector<Option>& options,
                                               const std::vector<std::string>& words);

// The places in `words` of the positional words among those at `places`
// (the command's words, in order), as ParseOptions would find them; nothing
// where it would fail. It makes no message and copies no word, so that a
// caller can find a password's place without leaving copies of it.
std::optional<std::vector<std::size_t>> PositionalPlaces(const std::vector<Option>& options,
                                                         const std::vector<std::string>& words,
                                                         std::span<const std::size_t> places);

// The help option of a command: --help, -h unless the command uses that letter.
Option HelpOption(const Command& c);

}  // namespace quorvel::cli

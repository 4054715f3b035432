// Finding the invoked command from the words of a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace quorvel::cli {

// Where a command line leads.
struct Resolution {
  Command* command = nullptr;        // the invoked command
  std::vector<std::string> words{};  // the command line less the command names matched
  std::string called_as{};           // the name or alias that selected the command
  std::optional<Error> unknown{};    // a word left at the root that names no command
};

// Walks from `root` down the children named by the words that are not
// options. A "--name" or "-x" (no "=") that the current command does not
// define consumes the word after it; other words starting with "-" are
// skipped; "--" ends the walk. A word left at a root that has children and no
// argument rule of its own is an unknown command, with suggestions.
Resolution Resolve(Command& root, std::vector<std::string> words);

// Names of the listed children of `c` that `word` may have meant, in the order
// they were added: within edit distance 2, or a prefix, ignoring ASCII case.
std::vector<std::string> Suggestions(const Command& c, std::string_view word);

}  // namespace quorvel::cli

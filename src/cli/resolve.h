// Finding the invoked command from the words of a command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace quorvel::cli {

// Where a command line leads.
struct Resolution {
  const Command* command = nullptr;  // the invoked command
  std::vector<std::string> words{};  // the command line less the command names matched
  std::string called_as{};           // the name or alias that selected the command
  std::optional<Error> unknown{};    // a word left at the root that names no command
};

// Whose words are resolved, which decides whether a command that exists only
// when invoked (Command::only_when_invoked) can be found.
enum class Words {
  kInvoking,  // words that invoke a command (the command line of a run): it
              // can be
  kNaming,    // words that name a command (a help topic, a line being
              // completed): it cannot
};

// Walks from `root` down the children named by the words that are not
// options. A "--name" or "-x" (no "=") that the current command does not
// define, not counting the help option, consumes the word after it; other
// words starting with "-" are skipped; "--" ends the walk. A word left at a
// root that has commands and no argument rule of its own is an unknown
// command, with suggestions.
// The resolution's words are copies, which a caller whose words may hold a
// password wipes.
Resolution Resolve(const Command& root, const std::vector<std::string>& words, Words whose);

// The command that a command line invokes, and where its positional
// arguments stand among the line's words: their places, in order.
struct ArgumentPlaces {
  const Command* command = nullptr;
  std::vector<std::size_t> places;
};

// Where the command line `words` puts the arguments of the command it
// invokes, found as a run finds them (Resolve, then ParseOptions); nothing
// when a run would stop before its argument rule (an unknown command, an
// option refused). It makes no text and copies no word: a caller finds a
// password's place without making suggestions, messages or copies of it.
std::optional<ArgumentPlaces> FindArguments(const Command& root,
                                            const std::vector<std::string>& words);

// Names of the listed children of `c` that `word` may have meant, in the order
// they were added: within edit distance 2, or a prefix, ignoring ASCII case.
std::vector<std::string> Suggestions(const Command& c, std::string_view word);

}  // namespace quorvel::cli

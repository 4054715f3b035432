// Answers to completion requests: what may follow the words typed so far.
//
// Request:  PROGRAM __complete WORDS... CURRENT   (CURRENT may be empty)
// Answer on standard output: one candidate per line, "name" or
// "name<TAB>description", then ":<directive>" as a decimal number. The
// directive is a set of bits (CompletionDirective); on standard error the
// line "Completion ended with directive: <names>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace quorvel::cli {

// Bits of the directive that ends an answer.
enum CompletionDirective : int {
  kDirectiveDefault = 0,     // the shell may also complete file names
  kDirectiveError = 1,       // the words could not be understood: offer nothing
  kDirectiveNoSpace = 2,     // add no space after a completed word
  kDirectiveNoFileComp = 4,  // offer no file names
};

// One possible completion.
struct Candidate {
  std::string word{};
  std::string description{};
};

// What may complete the word `current` after `typed`, from the tree at `root`.
struct CompletionAnswer {
  std::vector<Candidate> candidates{};
  int directive = kDirectiveNoFileComp;
  std::optional<std::string> error{};  // why the words could not be understood
};

// Subcommand names (with short descriptions) for a word not starting with
// "-", option names (with help texts) for one that does; none for positional
// arguments, except that the help command offers command names.
CompletionAnswer Complete(const Command& root, const std::vector<std::string>& typed,
                          std::string_view current);

// "Error, NoSpace, NoFileComp" for the bits set; "Default" for none.
std::string DirectiveNames(int directive);

// The action of the request command: `ctx.args` are the typed words followed
// by the current one. Descriptions are left out when called by the alias
// `no_desc_alias` or when the program's COMPLETION_DESCRIPTIONS setting is
// false. Appends debug lines to $BASH_COMP_DEBUG_FILE when it is set.
[[nodiscard]] Status AnswerCompletionRequest(const Command& root, Context& ctx,
                                             std::string_view no_desc_alias);

}  // namespace quorvel::cli

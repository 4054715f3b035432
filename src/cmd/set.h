// The decisions of the set command, apart from the command itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::cmd {

struct Commands;

// What the probe before a write says about the service's credential.
enum class SetTarget {
  exists,         // the probe read it
  absent,         // the store says there is none
  indeterminate,  // the store failed otherwise: an overwrite might go unconfirmed
};

// The outcome for the probe's error: none is exists, one whose chain holds an
// ErrNotFound is absent, any other is indeterminate (the error says why).
SetTarget classifySetTarget(const std::optional<Error>& probeError);

// The answer to the overwrite question, taken in as it is read, in pieces,
// and kept only as far as it can still mean yes: "y" or "yes" in any letter
// case with white space around it, so that a few bytes decide an answer of
// any length.
class OverwriteAnswer {
 public:
  void Feed(std::string_view piece);
  // Whether all that was fed, as one answer, means yes.
  bool Yes();

 private:
  // Takes in the white-space character or the byte that pending_ starts with.
  void Step();

  std::string pending_;      // bytes not yet taken in: a white-space character
                             // may go on in the next piece
  std::string word_;         // the first bytes that are not white space, at most three
  bool after_word_ = false;  // white space came after the word
  bool no_ = false;          // a longer word, or a second one: no
};

// Where the password stands among `args`, the words after the program name,
// when they run set on `tree` with a password: its index, found by the same
// resolution and option parsing as the run. Nothing for any other command
// line (another command, an option error, a wrong number of arguments).
std::optional<std::size_t> PasswordArgumentIndex(const Commands& tree,
                                                 const std::vector<std::string>& args);

}  // namespace quorvel::cmd

// The decisions of the set command, apart from the command itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// Where the password stands among `args`, the words after the program name,
// when they run set on `tree` with a password: its index, found by the same
// resolution and option parsing as the run. Nothing for any other command
// line (another command, an option error, a wrong number of arguments).
std::optional<std::size_t> setPasswordIndex(const Commands& tree,
                                            const std::vector<std::string>& args);

}  // namespace quorvel::cmd

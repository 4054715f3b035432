// The decisions of the set command, apart from the command itself.
#pragma once

#include <optional>

#include "base/error.h"

namespace quorvel::cmd {

// What the probe before a write says about the service's credential.
enum class SetTarget {
  exists,         // the probe read it
  absent,         // the store says there is none
  indeterminate,  // the store failed otherwise: an overwrite might go unconfirmed
};

// The outcome for the probe's error: none is exists, one whose chain holds an
// ErrNotFound is absent, any other is indeterminate (the error says why).
SetTarget classifySetTarget(const std::optional<Error>& probeError);

}  // namespace quorvel::cmd

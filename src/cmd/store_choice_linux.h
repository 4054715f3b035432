// What choosing the Secret Service takes from the run, apart from the choice.
#pragma once

#include "backend/secretservice.h"
#include "platform/io.h"

namespace quorvel::cmd {

// How the Secret Service may involve a person in the run on `io`: whether its
// standard error is a terminal in a graphical session, and that stream for
// the notices.
backend::Interaction SecretServiceInteraction(platform::Io& io);

}  // namespace quorvel::cmd

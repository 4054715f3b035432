// STUB: stands in for the command tree until it is merged; only the entry
// point's signature is final.
#pragma once

#include <string>
#include <vector>

#include "platform/io.h"

namespace quorvel::cmd {

// Runs the program on `args` (the words after the program name) against `io`
// and gives the exit status.
int Execute(const std::vector<std::string>& args, platform::Io& io);

}  // namespace quorvel::cmd

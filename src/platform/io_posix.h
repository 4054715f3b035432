// The standard-stream objects over any file descriptor, so that tests can
// point them at files and pipes.
#pragma once

#include <memory>
#include <string>

#include "platform/io.h"

namespace quorvel::platform {

// Writes bytes unchanged to `fd` (not owned); failures name `stream`.
std::unique_ptr<Writer> NewFdWriter(int fd, std::string stream);

// Reads lines from `fd` (not owned).
std::unique_ptr<Reader> NewFdReader(int fd);

}  // namespace quorvel::platform

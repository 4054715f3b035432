// The standard-stream objects over any handle, so that tests can point them
// at files and pipes.
#pragma once

#include <memory>
#include <string>

#include "platform/io.h"
#include "platform/win32.h"

namespace quorvel::platform {

// A writer for `handle` (not owned): wide-character console writes when it is
// a console, its UTF-8 bytes unchanged otherwise. Failures name `stream`.
std::unique_ptr<Writer> NewHandleWriter(HANDLE handle, std::string stream);

// A line reader for `handle` (not owned): wide-character console reads turned
// into UTF-8 when it is a console, its bytes unchanged otherwise.
std::unique_ptr<Reader> NewHandleReader(HANDLE handle);

}  // namespace quorvel::platform

// The standard-stream objects over any handle, so that tests can point them
// at files and pipes.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/io.h"
#include "platform/win32.h"

namespace quorvel::platform {

// A writer for `handle` (not owned): wide-character console writes when it is
// a console, its UTF-8 bytes unchanged otherwise. Failures name `stream`.
std::unique_ptr<Writer> NewHandleWriter(HANDLE handle, std::string stream);

// A line reader for `handle` (not owned): wide-character console reads turned
// into UTF-8 when it is a console (see NewConsoleReader), its bytes unchanged
// otherwise.
std::unique_ptr<Reader> NewHandleReader(HANDLE handle);

// The console calls that reading a line from a console makes, so that tests
// can play the console's part.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  // GetConsoleMode.
  virtual bool GetMode(DWORD& mode) = 0;
  // SetConsoleMode.
  virtual bool SetMode(DWORD mode) = 0;
  // ReadConsoleW into `units`: whether it succeeded, the number of units
  // read, and the thread's last error right after the call (ERROR_SUCCESS
  // when the call set none).
  virtual bool Read(std::span<char16_t> units, DWORD& count, DWORD& error) = 0;
};

// The console calls on `handle` (not owned).
std::unique_ptr<ConsoleInput> NewConsoleInput(HANDLE handle);

// A line reader on a console. For each line it turns on line input, echo and
// processed input, whatever mode the console was left in, and puts the old
// mode back afterwards. A read that the user interrupts (Ctrl+C, Ctrl+Break)
// or that fails because the console went away fails with ErrInterrupted.
std::unique_ptr<Reader> NewConsoleReader(std::unique_ptr<ConsoleInput> console);

}  // namespace quorvel::platform

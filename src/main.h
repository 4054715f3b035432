// The program's run, shared by each system's entry point (main_windows.cpp,
// main_posix.cpp), which gathers the words of its command line.
#pragma once

#include <string>
#include <vector>

#include "platform/args.h"

namespace quorvel {

// Hides set's password in the entry's own words `argc`/`argv` as soon as the
// words are known, then refuses a start from the desktop or runs the command
// tree on `args`, the words after the program name. The words, a password
// among them, are handed on to the run, which wipes them. The exit status.
int RunProgram(std::vector<std::string> args, int argc, platform::NativeArgChar** argv);

}  // namespace quorvel

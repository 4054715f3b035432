// The program's entry on POSIX systems, where the words of the command line
// arrive as UTF-8 bytes already.
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "main.h"
#include "platform/dll_search.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  quorvel::platform::RestrictDllSearch();
  quorvel::platform::ProtectProcessMemory();
  // A reader that went away fails the write, which is reported like any other
  // failure, instead of ending the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quorvel::RunProgram(std::move(args), argc, argv);
}

// The program's entry: refuse a start from the desktop, then run the command
// tree on the command line.
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

#include "cmd/root.h"
#include "platform/args.h"
#include "platform/dll_search.h"
#include "platform/io.h"
#include "platform/process.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace {

int Run(const std::vector<std::string>& args) {
  quorvel::platform::Io& io = quorvel::platform::ProcessIo();
  if (quorvel::platform::StartedFromDesktop()) {
    // The status is 1 whether or not the message could be shown.
    quorvel::IgnoreError(io.err.Write(quorvel::platform::kDesktopStartMessage),
                         quorvel::platform::kNowhereToReport);
    quorvel::platform::Pause(quorvel::platform::kDesktopStartPause);
    return 1;
  }
  return quorvel::cmd::Execute(args, io);
}

}  // namespace

#ifdef _WIN32
// The C runtime's words are not used: runtimes split "" inside quotes
// differently, so the program splits its Unicode command line itself.
int wmain(int /*argc*/, wchar_t** /*argv*/) {
  // Before anything could load a DLL planted beside the program.
  quorvel::platform::RestrictDllSearch();
  return Run(
      quorvel::platform::ArgumentsFromCommandLine(quorvel::win32::Utf16(::GetCommandLineW())));
}
#else
// Elsewhere the words arrive as UTF-8 bytes already.
int main(int argc, char** argv) {
  quorvel::platform::RestrictDllSearch();
  // A reader that went away fails the write, which is reported like any other
  // failure, instead of ending the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  return Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif

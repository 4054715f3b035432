// The program's entry: refuse a start from the desktop, then run the command
// tree on the command line.
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#endif

#include "base/text.h"
#include "cmd/root.h"
#include "cmd/set.h"
#include "platform/args.h"
#include "platform/dll_search.h"
#include "platform/io.h"
#include "platform/process.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace {

// Hides set's password from the process list (see platform::HideArgument)
// as soon as the words are known, before anything could wait.
void HidePassword(const std::vector<std::string>& args, int argc,
                  quorvel::platform::NativeArgChar** argv) {
  if (const auto index = quorvel::cmd::setPasswordIndex(quorvel::cmd::Program(), args)) {
    quorvel::platform::HideArgument(*index, argc, argv);
  }
}

// Runs the command line. Its words, a password among them, are handed on to
// the run, which wipes them; none are left behind here.
int Run(std::vector<std::string> args) {
  quorvel::platform::Io& io = quorvel::platform::ProcessIo();
  if (quorvel::platform::StartedFromDesktop()) {
    quorvel::text::Wipe(args);
    // The status is 1 whether or not the message could be shown.
    quorvel::IgnoreError(io.err.Write(quorvel::platform::kDesktopStartMessage),
                         quorvel::platform::kNowhereToReport);
    quorvel::platform::Pause(quorvel::platform::kDesktopStartPause);
    return 1;
  }
  return quorvel::cmd::Execute(std::move(args), io);
}

}  // namespace

#ifdef _WIN32
// The C runtime's words are not used: runtimes split "" inside quotes
// differently, so the program splits its Unicode command line itself.
int wmain(int argc, wchar_t** argv) {
  // Before anything could load a DLL planted beside the program.
  quorvel::platform::RestrictDllSearch();
  quorvel::platform::ProtectProcessMemory();
  std::vector<std::string> args =
      quorvel::platform::ArgumentsFromCommandLine(quorvel::win32::Utf16(::GetCommandLineW()));
  HidePassword(args, argc, argv);
  return Run(std::move(args));
}
#else
// Elsewhere the words arrive as UTF-8 bytes already.
int main(int argc, char** argv) {
  quorvel::platform::RestrictDllSearch();
  quorvel::platform::ProtectProcessMemory();
  // A reader that went away fails the write, which is reported like any other
  // failure, instead of ending the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  HidePassword(args, argc, argv);
  return Run(std::move(args));
}
#endif

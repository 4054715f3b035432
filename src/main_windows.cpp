// The program's entry on Windows. The C runtime's words are not used:
// runtimes split "" inside quotes differently, so the program splits its
// Unicode command line itself.
#include <string>
#include <utility>
#include <vector>

#include "main.h"
#include "platform/dll_search.h"
#include "platform/process.h"
#include "platform/win32.h"

int wmain(int argc, wchar_t** argv) {
  // Before anything could load a DLL planted beside the program.
  quorvel::platform::RestrictDllSearch();
  quorvel::platform::ProtectProcessMemory();
  std::vector<std::string> args =
      quorvel::platform::ArgumentsFromCommandLine(quorvel::win32::Utf16(::GetCommandLineW()));
  return quorvel::RunProgram(std::move(args), argc, argv);
}

#include <string>
#include <vector>

#include "base/quote.h"
#include "base/text.h"
#include "platform/program.h"
#include "platform/win32.h"
#include "platform/win32_error.h"

namespace quorvel::platform {

bool IsExecutableFile(const std::string& path) {
  Result<std::u16string> wide = text::ToUtf16(path);
  if (!wide) return false;
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(wide->c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Status StartDetached(const std::string& path, std::span<const std::string> args) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  Result<std::u16string> application = text::ToUtf16(path);
  if (!application) return Fail(application.error());
  Result<std::u16string> command_line = text::ToUtf16(BuildCommandLine(argv));
  if (!command_line) return Fail(command_line.error());

  // The child starts in the system directory, not in ours: its own search
  // for libraries then never looks in the user's current directory.
  wchar_t system_dir[MAX_PATH + 1];
  const UINT dir_length = ::GetSystemDirectoryW(system_dir, MAX_PATH + 1);
  if (dir_length == 0 || dir_length > MAX_PATH) {
    const DWORD code = dir_length == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return Fail("exec: " + text::Quote(path) + ": " + Win32ErrorText(code));
  }

  // The full name as the application keeps the system from searching the
  // current and program directories; no STARTF_USESTDHANDLES and no
  // inheritance, so none of our handles or streams reach the child, nor the
  // error mode that keeps our crashes from Windows Error Reporting.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(win32::Wide(application->c_str()), win32::Wide(command_line->data()),
                        nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_DEFAULT_ERROR_MODE,
                        nullptr, system_dir, &startup, &process)) {
    const DWORD code = ::GetLastError();
    return Fail("exec: " + text::Quote(path) + ": " + Win32ErrorText(code));
  }
  const win32::UniqueHandle thread(process.hThread);
  const win32::UniqueHandle child(process.hProcess);
  return {};
}

}  // namespace quorvel::platform

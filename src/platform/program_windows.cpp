#include <string>
#include <vector>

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

namespace {

// The environment block that CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: each "NAME=value" ended by a NUL, and one more
// NUL at the end (two for an empty environment).
Result<std::u16string> EnvironmentBlock(const Environment& environment) {
  std::u16string block;
  for (const std::string& entry : environment.Entries()) {
    Result<std::u16string> wide = text::ToUtf16(entry);
    if (!wide) return Fail(wide.error());
    block += *wide;
    block += u'\0';
  }
  if (block.empty()) block += u'\0';
  block += u'\0';
  return block;
}

}  // namespace

Status StartDetached(const std::string& path, std::span<const std::string> args,
                     const Environment& environment) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  Result<std::u16string> application = text::ToUtf16(path);
  if (!application) return Fail(application.error());
  Result<std::u16string> command_line = text::ToUtf16(BuildCommandLine(argv));
  if (!command_line) return Fail(command_line.error());
  Result<std::u16string> block = EnvironmentBlock(environment);
  if (!block) return Fail(block.error());

  // The child starts in the system directory, not in ours: its own search
  // for libraries then never looks in the user's current directory.
  wchar_t system_dir[MAX_PATH + 1];
  const UINT dir_length = ::GetSystemDirectoryW(system_dir, MAX_PATH + 1);
  if (dir_length == 0 || dir_length > MAX_PATH) {
    const DWORD code = dir_length == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return Fail(StartFailure(path, Win32Error("GetSystemDirectoryW", code)));
  }

  // The full name as the application keeps the system from searching the
  // current and program directories; no STARTF_USESTDHANDLES and no
  // inheritance, so none of our handles or streams reach the child, nor the
  // error mode that keeps our crashes from Windows Error Reporting.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(win32::Wide(application->c_str()), win32::Wide(command_line->data()),
                        nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_DEFAULT_ERROR_MODE | CREATE_UNICODE_ENVIRONMENT,
                        block->data(), system_dir, &startup, &process)) {
    const DWORD code = ::GetLastError();
    return Fail(StartFailure(path, Win32Error("CreateProcessW", code)));
  }
  const win32::UniqueHandle thread(process.hThread);
  const win32::UniqueHandle child(process.hProcess);
  return {};
}

}  // namespace quorvel::platform

#include <windows.h>

#include <string>
#include <vector>

#include "base/quote.h"
#include "base/text.h"
#include "platform/spawn.h"
#include "platform/win32_error.h"

namespace quorvel::platform {
namespace {

// Closes a kernel handle when it goes out of scope.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

// This process's PATH, empty when it is not set.
std::string PathVariable() {
  std::wstring value;
  DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  while (size != 0) {
    value.resize(size);
    const DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), size);
    if (n < size) {
      value.resize(n);
      break;
    }
    size = n;  // it grew in between: try again with the new size
  }
  if (size == 0) return {};
  return text::ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

bool IsExistingFile(const std::string& path) {
  Result<std::u16string> wide = text::ToUtf16(path);
  if (!wide) return false;
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide->c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

Result<std::string> FindExecutable(std::string_view program) {
  return SearchExecutable(program, PathVariable(), IsExistingFile);
}

Status StartDetached(std::string_view program, std::span<const std::string> args) {
  Result<std::string> path = FindExecutable(program);
  if (!path) return Fail(path.error());
  std::vector<std::string> argv{*path};
  argv.insert(argv.end(), args.begin(), args.end());
  Result<std::u16string> application = text::ToUtf16(*path);
  if (!application) return Fail(application.error());
  Result<std::u16string> command_line = text::ToUtf16(BuildCommandLine(argv));
  if (!command_line) return Fail(command_line.error());

  // The full name as the application keeps the system from searching the
  // current and program directories; no STARTF_USESTDHANDLES and no
  // inheritance, so none of our handles or streams reach the child.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(application->c_str()),
                      reinterpret_cast<wchar_t*>(command_line->data()), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
    const DWORD code = GetLastError();
    return Fail("exec: " + text::Quote(*path) + ": " + Win32ErrorText(code));
  }
  UniqueHandle thread(process.hThread);
  UniqueHandle child(process.hProcess);
  return {};
}

}  // namespace quorvel::platform

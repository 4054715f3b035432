#include <algorithm>

#include "base/text.h"
#include "platform/append_file.h"
#include "platform/win32.h"
#include "platform/win32_error.h"

namespace quorvel::platform {

Status AppendToFile(const std::string& path, std::string_view text) {
  Result<std::u16string> wide = text::ToUtf16(path);
  if (!wide) return Fail(wide.error());
  // Append-only access: every write goes to the end, as other writers' do.
  const win32::UniqueHandle file = win32::Own(::CreateFileW(
      win32::Wide(wide->c_str()), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Fail(SystemError("cannot open " + path, "CreateFileW", ::GetLastError()));
  while (!text.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file.get(), text.data(), chunk, &written, nullptr) || written == 0) {
      return Fail(SystemError("cannot write " + path, "WriteFile", ::GetLastError()));
    }
    text.remove_prefix(written);
  }
  return {};
}

}  // namespace quorvel::platform

#include "platform/win32.h"
// After win32.h, which brings in the declarations it builds on.
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "base/text.h"
#include "platform/process.h"

namespace quorvel::platform {

std::optional<std::string> ParentProcessName() {
  win32::UniqueHandle snapshot = win32::Own(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;

  // One walk of the snapshot; the parent may be listed before or after us.
  struct Entry {
    DWORD pid;
    DWORD parent;
    std::u16string exe;
  };
  std::vector<Entry> entries;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snapshot.get(), &e); ok;
       ok = ::Process32NextW(snapshot.get(), &e)) {
    const std::size_t len = ::wcsnlen(e.szExeFile, std::size(e.szExeFile));
    entries.push_back({e.th32ProcessID, e.th32ParentProcessID, {win32::Utf16(e.szExeFile), len}});
  }

  auto find = [&](DWORD pid) -> const Entry* {
    for (const Entry& entry : entries) {
      if (entry.pid == pid) return &entry;
    }
    return nullptr;
  };
  const Entry* self = find(::GetCurrentProcessId());
  if (self == nullptr) return std::nullopt;
  const Entry* parent = find(self->parent);
  if (parent == nullptr) return std::nullopt;
  return text::ToUtf8(parent->exe);
}

void Pause(std::chrono::milliseconds duration) { ::Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace quorvel::platform

#include "platform/win32.h"
// After win32.h, which brings in the declarations it builds on.
#include <winternl.h>

#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/process.h"

namespace quorvel::platform {
namespace {

// The id of the process that started this one, as the system recorded it at
// the start. Asked of ntdll, looked up rather than imported so that the
// program imports only kernel32 and the C runtime: one query of our own
// process, where a snapshot of every process would cost many times more.
std::optional<DWORD> ParentProcessId() {
  using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  FARPROC proc = ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQueryInformationProcess") : nullptr;
  if (proc == nullptr) return std::nullopt;
  // Through void(*)(): the one function-pointer cast GCC accepts silently.
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void (*)()>(proc));
  PROCESS_BASIC_INFORMATION info{};
  ULONG size = 0;
  if (query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, &size) < 0) {
    return std::nullopt;
  }
  return static_cast<DWORD>(info.InheritedFromUniqueProcessId);
}

}  // namespace

std::optional<std::string> ParentProcessName() {
  const std::optional<DWORD> parent = ParentProcessId();
  if (!parent || *parent == 0) return std::nullopt;
  // Gone, or not ours to ask about: nothing is known.
  win32::UniqueHandle process =
      win32::Own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *parent));
  if (!process) return std::nullopt;
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) break;
    // The longest path the system has is 32767 units.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() > 32767) return std::nullopt;
    path.resize(path.size() * 2);
  }
  std::u16string_view full(win32::Utf16(path.data()), length);
  const std::size_t slash = full.find_last_of(u"\\/");
  return text::ToUtf8(slash == std::u16string_view::npos ? full : full.substr(slash + 1));
}

void Pause(std::chrono::milliseconds duration) { ::Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace quorvel::platform

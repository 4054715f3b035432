#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/process.h"
#include "platform/win32.h"

// Windows Error Reporting's, in kernel32: declared here, as mingw-w64's
// werapi.h does not compile on its own.
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);

namespace quorvel::platform {
namespace {

// The id of the process that started this one, as the system recorded it at
// the start: one query of our own process, where a snapshot of every process
// would cost many times more.
std::optional<DWORD> ParentProcessId() {
  const std::optional<PROCESS_BASIC_INFORMATION> info = win32::OwnProcessInformation();
  if (!info) return std::nullopt;
  return static_cast<DWORD>(info->InheritedFromUniqueProcessId);
}

// A process's creation time as one number of 100 ns ticks.
std::optional<std::uint64_t> CreationTime(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

class SystemQuery final : public ProcessQuery {
 public:
  std::optional<std::uint32_t> ParentId() override { return ParentProcessId(); }

  std::optional<std::uint64_t> OwnCreationTime() override {
    return CreationTime(::GetCurrentProcess());
  }

  std::optional<ProcessFacts> Describe(std::uint32_t id) override {
    // Gone, or not ours to ask about: nothing is known.
    win32::UniqueHandle process =
        win32::Own(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process) return std::nullopt;
    const std::optional<std::uint64_t> created = CreationTime(process.get());
    if (!created) return std::nullopt;
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = 0;
    for (;;) {
      length = static_cast<DWORD>(path.size());
      if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) break;
      // The longest path the system has is 32767 units.
      if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() > 32767) {
        return std::nullopt;
      }
      path.resize(path.size() * 2);
    }
    return ProcessFacts{
        .path = text::ToUtf8(std::u16string_view(win32::Utf16(path.data()), length)),
        .created = *created};
  }
};

}  // namespace

ProcessQuery& SystemProcessQuery() {
  static SystemQuery query;
  return query;
}

void Pause(std::chrono::milliseconds duration) { ::Sleep(static_cast<DWORD>(duration.count())); }

void ProtectProcessMemory() {
  // A crash ends the process without Windows Error Reporting, which would
  // otherwise write a dump of it, secrets included, where the system's
  // settings say.
  ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  // Fail-fast exits report all the same: without the heap, where the words
  // are. (WER_FAULT_REPORTING_FLAG_NOHEAP, which mingw-w64's headers lack.)
  constexpr DWORD kNoHeap = 1;
  ::WerSetFlags(kNoHeap);
}

}  // namespace quorvel::platform

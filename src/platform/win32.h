// The one way our code includes <windows.h>: the target version and the lean
// settings in one place, plus owners for the handles that the system hands out.
// The text of an error code is in platform/win32_error.h.
#pragma once

#ifndef _WIN32
#error "win32.h is for Windows builds only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Windows 10 and later. The C runtime headers may have set this already, to
// the same value; anything else would mean another header got there first.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
// After windows.h, which it builds on: the process information block below.
#include <winternl.h>

#include <memory>
#include <optional>

static_assert(_WIN32_WINNT == 0x0A00, "target Windows version set elsewhere");

namespace quorvel::win32 {

// Closes a kernel handle; null and INVALID_HANDLE_VALUE are not handles.
struct HandleCloser {
  void operator()(HANDLE h) const noexcept {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

// Sole owner of a kernel handle (file, pipe, process, thread, snapshot).
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Takes ownership of a handle from a call that reports failure either as null
// or as INVALID_HANDLE_VALUE; both become an empty owner.
inline UniqueHandle Own(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// UTF-16 text as the wide-character calls spell it.
inline const wchar_t* Wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* Wide(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline const char16_t* Utf16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

// A procedure's address as the function type F that it has: through
// void(*)(), the one function-pointer cast GCC accepts silently.
template <class F>
F ProcedureAs(FARPROC address) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

// The procedure `name` of the loaded module named `module` as type F; null
// when the module is not loaded or lacks it. Looked up rather than imported,
// for what the program must not import or not every system has.
template <class F>
F LoadedProcedure(const wchar_t* module, const char* name) {
  HMODULE handle = ::GetModuleHandleW(module);
  FARPROC address = handle != nullptr ? ::GetProcAddress(handle, name) : nullptr;
  return address != nullptr ? ProcedureAs<F>(address) : nullptr;
}

// What the system keeps of this process (its parent's id, its environment
// block), asked of ntdll. Looked up rather than imported, so that the program
// imports only kernel32 and the C runtime.
inline std::optional<PROCESS_BASIC_INFORMATION> OwnProcessInformation() {
  using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = LoadedProcedure<QueryFn>(L"ntdll.dll", "NtQueryInformationProcess");
  if (query == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION info{};
  ULONG size = 0;
  if (query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, &size) < 0) {
    return std::nullopt;
  }
  return info;
}

}  // namespace quorvel::win32

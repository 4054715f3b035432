#include "platform/dll_search.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace quorvel::platform {

void RestrictDllSearch() {
  // Looked up rather than imported: Windows 7 without KB2533623 lacks it, and
  // a missing import would stop the program from starting at all.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC proc =
      kernel32 != nullptr ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : nullptr;
  if (proc != nullptr) {
    // Through void(*)(): the one function-pointer cast GCC accepts silently.
    auto set_default =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(proc));
    if (set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  }
  SetDllDirectoryW(L"");
}

}  // namespace quorvel::platform

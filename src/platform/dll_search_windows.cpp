#include "platform/dll_search.h"
#include "platform/win32.h"

namespace quorvel::platform {

void RestrictDllSearch() {
  // Looked up rather than imported: Windows 7 without KB2533623 lacks it, and
  // a missing import would stop the program from starting at all.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default = win32::LoadedProcedure<SetDefaultDllDirectoriesFn>(
      L"kernel32.dll", "SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");
}

}  // namespace quorvel::platform

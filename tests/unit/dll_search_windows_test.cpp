#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "platform/dll_search.h"

namespace quorvel::platform {
namespace {

// planted_probe.dll is built beside this test program, the first place the
// default search looks. The restriction is for the whole process and cannot
// be undone, so it is tried in a child process.
TEST(RestrictDllSearch, DllBesideProgramNoLongerLoads) {
  HMODULE planted = LoadLibraryW(L"planted_probe.dll");
  ASSERT_NE(planted, nullptr) << "the default search should find the DLL beside the program";
  FreeLibrary(planted);

  EXPECT_EXIT(
      {
        RestrictDllSearch();
        bool planted_loads = LoadLibraryW(L"planted_probe.dll") != nullptr;
        bool system_loads = LoadLibraryW(L"version.dll") != nullptr;
        std::exit(!planted_loads && system_loads ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::platform

// The benchmark's floor: for each measured command, the Windows credential
// calls that quorvel.exe makes for it, and the output, with nothing around
// them (no command line layer, no checks, no sorting). What quorvel.exe
// costs beyond this program is what the program itself adds.
//   floor password SERVICE         CredReadW, CredFree; the password on stdout
//   floor set SERVICE ACCOUNT PW   CredReadW, CredFree, CredDeleteW, CredWriteW
//   floor list                     CredEnumerateW (all, then with flags 0
//                                  where that is refused), CredFree; the
//                                  generic target names on stdout
// windows.h first: wincred.h needs its types.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <cwchar>
#include <string>

namespace {

using CredReadFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, PCREDENTIALW*);
using CredWriteFn = BOOL(WINAPI*)(PCREDENTIALW, DWORD);
using CredDeleteFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD);
using CredEnumerateFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD*, PCREDENTIALW**);
using CredFreeFn = void(WINAPI*)(PVOID);

// CRED_ENUMERATE_ALL_CREDENTIALS, which MinGW's headers lack.
constexpr DWORD kEnumerateAll = 1;

HMODULE advapi32;

template <class F>
F Proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(advapi32, name)));
}

std::string Utf8(const wchar_t* s, int units) {
  std::string out;
  if (units == 0) return out;
  int n = WideCharToMultiByte(CP_UTF8, 0, s, units, nullptr, 0, nullptr, nullptr);
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, s, units, out.data(), n, nullptr, nullptr);
  return out;
}

void Write(DWORD stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int Fail(const char* what) {
  Write(STD_ERROR_HANDLE,
        std::string(what) + " failed: error " + std::to_string(GetLastError()) + "\n");
  return 1;
}

int Password(const wchar_t* service) {
  auto read = Proc<CredReadFn>("CredReadW");
  auto free = Proc<CredFreeFn>("CredFree");
  PCREDENTIALW cred = nullptr;
  if (!read(service, CRED_TYPE_GENERIC, 0, &cred)) return Fail("CredReadW");
  std::string password = Utf8(reinterpret_cast<const wchar_t*>(cred->CredentialBlob),
                              static_cast<int>(cred->CredentialBlobSize / 2));
  free(cred);
  Write(STD_OUTPUT_HANDLE, password);
  return 0;
}

int Set(const wchar_t* service, const wchar_t* account, const wchar_t* password) {
  auto read = Proc<CredReadFn>("CredReadW");
  auto free = Proc<CredFreeFn>("CredFree");
  auto del = Proc<CredDeleteFn>("CredDeleteW");
  auto write = Proc<CredWriteFn>("CredWriteW");
  PCREDENTIALW old = nullptr;
  if (read(service, CRED_TYPE_GENERIC, 0, &old)) {
    free(old);
    if (!del(service, CRED_TYPE_GENERIC, 0)) return Fail("CredDeleteW");
  } else if (GetLastError() != ERROR_NOT_FOUND) {
    return Fail("CredReadW");
  }
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  cred.TargetName = const_cast<wchar_t*>(service);
  cred.UserName = const_cast<wchar_t*>(account);
  cred.CredentialBlobSize = static_cast<DWORD>(wcslen(password) * 2);
  cred.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password));
  if (!write(&cred, 0)) return Fail("CredWriteW");
  Write(STD_ERROR_HANDLE, "stored '" + Utf8(service, static_cast<int>(wcslen(service))) +
                              "' (account: " + Utf8(account, static_cast<int>(wcslen(account))) +
                              ")\n");
  return 0;
}

int List() {
  auto enumerate = Proc<CredEnumerateFn>("CredEnumerateW");
  auto free = Proc<CredFreeFn>("CredFree");
  DWORD count = 0;
  PCREDENTIALW* creds = nullptr;
  BOOL ok = enumerate(nullptr, kEnumerateAll, &count, &creds);
  if (!ok && GetLastError() == ERROR_INVALID_FLAGS) ok = enumerate(nullptr, 0, &count, &creds);
  if (!ok) return GetLastError() == ERROR_NOT_FOUND ? 0 : Fail("CredEnumerateW");
  std::string text;
  for (DWORD i = 0; i < count; ++i) {
    if (creds[i]->Type != CRED_TYPE_GENERIC || creds[i]->TargetName == nullptr) continue;
    text += Utf8(creds[i]->TargetName, static_cast<int>(wcslen(creds[i]->TargetName)));
    text += '\n';
  }
  free(creds);
  Write(STD_OUTPUT_HANDLE, text);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  advapi32 = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (advapi32 == nullptr) return Fail("LoadLibraryExW");
  std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"password" && argc == 3) return Password(argv[2]);
  if (command == L"set" && argc == 5) return Set(argv[2], argv[3], argv[4]);
  if (command == L"list" && argc == 2) return List();
  Write(STD_ERROR_HANDLE, "usage: floor password SERVICE | set SERVICE ACCOUNT PASSWORD | list\n");
  return 2;
}

// Test-only: shows a file's version resource as Windows reads it (what
// Explorer's Properties and PowerShell's VersionInfo show).
//   fileversion FILE
// prints "FileVersion A.B.C.D", "ProductVersion A.B.C.D", then one line
// "NAME<TAB>VALUE" per string of the US English (UTF-16) block, UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::string Dotted(DWORD ms, DWORD ls) {
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
         std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: fileversion FILE\n", stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::fprintf(stderr, "no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) {
    std::fprintf(stderr, "GetFileVersionInfoW failed (error %lu)\n", GetLastError());
    return 1;
  }
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", &p, &len) || len < sizeof(VS_FIXEDFILEINFO)) {
    std::fputs("no fixed file information\n", stderr);
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
  std::string out = "FileVersion " + Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS) +
                    "\nProductVersion " +
                    Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + "\n";
  for (const wchar_t* name :
       {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
        L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (VerQueryValueW(data.data(), query.c_str(), &p, &len) && len > 0) {
      out += Utf8(name) + "\t" + Utf8(static_cast<const wchar_t*>(p)) + "\n";
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

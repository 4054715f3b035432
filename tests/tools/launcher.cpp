// Test-only: starts a program as its child, waits for it and exits with its
// status, passing on the standard handles. Copies of it named explorer.exe and
// launch.exe let tests choose the name the child sees as its parent's.
//   launcher PROGRAM [ARGS...]
// Exit status 125 means the launcher itself failed.
#include <cstdio>
#include <string>

#include "platform/win32.h"

namespace {

// One word of a command line, quoted so that the child's standard splitting
// gives it back unchanged.
std::wstring QuoteWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

int Fail(const char* what) {
  std::fprintf(stderr, "launcher: %s failed: error %lu\n", what, GetLastError());
  return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: launcher PROGRAM [ARGS...]\n");
    return 125;
  }
  std::wstring command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += L' ';
    command_line += QuoteWord(argv[i]);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &si, &pi)) {
    return Fail("CreateProcessW");
  }
  const quorvel::win32::UniqueHandle process(pi.hProcess);
  const quorvel::win32::UniqueHandle thread(pi.hThread);
  DWORD status = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &status)) {
    return Fail("waiting for the child");
  }
  return static_cast<int>(status);
}

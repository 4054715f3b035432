// Test-only: starts a program as its child, waits for it and exits with its
// status, passing on the standard handles. Copies of it named explorer.exe and
// launch.exe let tests choose the name the child sees as its parent's.
//   launcher PROGRAM [ARGS...]
//   launcher --command-line HEX PROGRAM
// The second form gives the child exactly the command line HEX spells (the
// program name first), four hex digits per UTF-16 unit, so that a test can
// hand it any line, lone surrogates included, whatever splits ours.
// Exit status 125 means the launcher itself failed, and 126 that Wine failed
// to start the program (see kWineDidNotStart).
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

// The units that `hex` spells, four digits each; nothing if it spells none.
bool DecodeUnits(const std::wstring& hex, std::wstring& out) {
  if (hex.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    unsigned unit = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
      const wchar_t c = hex[k];
      unsigned digit = 0;
      if (c >= L'0' && c <= L'9') {
        digit = static_cast<unsigned>(c - L'0');
      } else if (c >= L'a' && c <= L'f') {
        digit = static_cast<unsigned>(c - L'a' + 10);
      } else if (c >= L'A' && c <= L'F') {
        digit = static_cast<unsigned>(c - L'A' + 10);
      } else {
        return false;
      }
      unit = unit * 16 + digit;
    }
    out += static_cast<wchar_t>(unit);
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "launcher: %s failed: error %lu\n", what, GetLastError());
  return 125;
}

// Wine's CreateProcessW fails with ERROR_INTERNAL_ERROR only when the new
// process ended while Wine was still starting it: before Wine reported it
// started, so before any of its code (or its DLLs') ran. Under load that
// happens now and then, with nothing else wrong. The harness runs such a
// launch once more, and says so; it tells it from every other failure by
// this status and the line before it.
constexpr int kWineDidNotStart = 126;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool raw = argc >= 2 && std::wstring(argv[1]) == L"--command-line";
  if (argc < 2 || (raw && argc != 4)) {
    std::fprintf(stderr,
                 "usage: launcher PROGRAM [ARGS...]\n"
                 "       launcher --command-line HEX PROGRAM\n");
    return 125;
  }
  const wchar_t* program = raw ? argv[3] : argv[1];
  std::wstring command_line;
  if (raw) {
    if (!DecodeUnits(argv[2], command_line)) {
      std::fprintf(stderr, "launcher: the command line is not hex of UTF-16 units\n");
      return 125;
    }
  } else {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) command_line += L' ';
      command_line += QuoteWord(argv[i]);
    }
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &si, &pi)) {
    if (GetLastError() == ERROR_INTERNAL_ERROR) {
      std::fputs("launcher: Wine did not start the program (CreateProcessW: error 1359)\n", stderr);
      return kWineDidNotStart;
    }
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

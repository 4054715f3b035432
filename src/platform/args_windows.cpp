#include "platform/win32.h"
// After win32.h, which brings in the declarations it builds on.
#include <corecrt_startup.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/args.h"

namespace quorvel::platform {
namespace {

// The line as one buffer holds it, or nothing when there is none.
std::u16string_view Line(const char16_t* buffer) {
  if (buffer == nullptr) return {};
  return buffer;
}

// Covers word `word` of the line in `buffer` with the fill character, if the
// buffer holds a line of `words` words: the same line as the one that was
// split, in another copy.
void HideWord(char16_t* buffer, std::size_t words, std::size_t word) {
  const std::u16string_view line = Line(buffer);
  if (line.empty()) return;
  const std::vector<WordSpan> spans = CommandLineWordSpans(line);
  if (spans.size() != words || word >= spans.size()) return;
  std::fill(buffer + spans[word].begin, buffer + spans[word].end, char16_t{kHiddenArgumentFill});
}

// The command line in the process environment block, which other processes
// read; the system's own GetCommandLineW normally returns this very buffer.
wchar_t* EnvironmentBlockLine() {
  const std::optional<PROCESS_BASIC_INFORMATION> info = win32::OwnProcessInformation();
  if (!info) return nullptr;
  const PEB* peb = info->PebBaseAddress;
  if (peb == nullptr || peb->ProcessParameters == nullptr) return nullptr;
  const UNICODE_STRING& line = peb->ProcessParameters->CommandLine;
  if (line.Buffer == nullptr) return nullptr;
  // Hidden only where it ends as the other copies do, with a NUL.
  const std::size_t units = line.Length / sizeof(wchar_t);
  if (line.MaximumLength < line.Length + sizeof(wchar_t) || line.Buffer[units] != L'\0') {
    return nullptr;
  }
  return line.Buffer;
}

// cmd.exe shows the command that it runs in the console window's title,
// which the title bar, the taskbar and any program on the desktop can read.
void HideInConsoleTitle(std::u16string_view line, std::size_t word) {
  // A console's title is shorter than 64 KiB.
  constexpr DWORD kTitleUnits = 32768;
  std::u16string title(kTitleUnits, u'\0');
  const DWORD n = ::GetConsoleTitleW(win32::Wide(title.data()), kTitleUnits);
  const std::u16string_view got(title.data(), std::min<DWORD>(n, kTitleUnits - 1));
  title.resize(std::min(got.size(), got.find(u'\0')));
  if (HideInTitle(title, line, word)) ::SetConsoleTitleW(win32::Wide(title.c_str()));
  text::Wipe(title);
}

// Zeroes every word after the program name in an argv array of the C runtime.
template <class Char>
void WipeWords(int argc, Char** argv) {
  if (argv == nullptr) return;
  for (int k = 1; k < argc && argv[k] != nullptr; ++k) {
    Char* word = argv[k];
    std::fill(word, word + std::basic_string_view<Char>(word).size(), Char{0});
  }
}

}  // namespace

void HideArgument(std::size_t index, int argc, wchar_t** argv) {
  const std::size_t word = index + 1;
  const std::u16string_view line = Line(win32::Utf16(::GetCommandLineW()));
  const std::size_t words = CommandLineWordSpans(line).size();
  if (word >= words) return;

  // First, while the line still spells the word.
  HideInConsoleTitle(line, word);

  // Each distinct buffer once: after the first is hidden, a second pointer to
  // it holds a line that no longer matches.
  std::vector<const void*> done;
  const auto once = [&done](const void* buffer) {
    if (buffer == nullptr || std::find(done.begin(), done.end(), buffer) != done.end()) {
      return false;
    }
    done.push_back(buffer);
    return true;
  };
  wchar_t* const wide[] = {EnvironmentBlockLine(), ::GetCommandLineW(), _wcmdln};
  for (wchar_t* copy : wide) {
    if (once(copy)) HideWord(reinterpret_cast<char16_t*>(copy), words, word);
  }
  // The ANSI copies, in the system's code page.
  char* const narrow[] = {::GetCommandLineA(), _acmdln};
  for (char* copy : narrow) {
    if (once(copy)) HideArgumentsInAnsiLine(std::span<char>(copy, std::strlen(copy)), true);
  }

  // The C runtime's own split, which the program does not use (see main):
  // the words handed to wmain are a copy of __wargv's, which stays.
  WipeWords(argc, argv);
  WipeWords(__argc, __wargv);
  WipeWords(__argc, __argv);
}

}  // namespace quorvel::platform

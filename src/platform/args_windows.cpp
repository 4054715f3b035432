#include "platform/win32.h"
// After win32.h, which brings in the declarations it builds on.
#include <corecrt_startup.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/args.h"

namespace quorvel::platform {
namespace {

// The line as one buffer holds it, or nothing when there is none.
template <class Char>
std::basic_string_view<Char> Line(const Char* buffer) {
  if (buffer == nullptr) return {};
  return std::basic_string_view<Char>(buffer);
}

// Covers word `word` of the line in `buffer` with the fill character, if the
// buffer holds a line of `words` words: the same line as the one that was
// split, in another copy or another encoding.
template <class Char>
void HideWord(Char* buffer, std::size_t words, std::size_t word) {
  const std::basic_string_view<Char> line = Line<Char>(buffer);
  if (line.empty()) return;
  const std::vector<WordSpan> spans = CommandLineWordSpans(line);
  if (spans.size() != words || word >= spans.size()) return;
  std::fill(buffer + spans[word].begin, buffer + spans[word].end, Char{kHiddenArgumentFill});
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
  const std::size_t words = CommandLineWordSpans(win32::Utf16(::GetCommandLineW())).size();
  if (word >= words) return;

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
  for (wchar_t* line : wide) {
    if (once(line)) HideWord(reinterpret_cast<char16_t*>(line), words, word);
  }
  // The ANSI copies, in the system's code page: the same words where the
  // line's structure survived the conversion.
  char* const narrow[] = {::GetCommandLineA(), _acmdln};
  for (char* line : narrow) {
    if (once(line)) HideWord(line, words, word);
  }

  // The C runtime's own split, which the program does not use (see main).
  WipeWords(argc, argv);
  WipeWords(__argc, __argv);
}

}  // namespace quorvel::platform

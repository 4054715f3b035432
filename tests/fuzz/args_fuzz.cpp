// Properties of the program's own splitting of its command line, on any
// UTF-16 units: what the standard quoting makes of a list of words splits
// back into exactly those words, and so does any line once split and quoted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fuzz/check.h"
#include "platform/args.h"
#include "platform/program.h"

namespace {

using namespace quorvel;

using quorvel::fuzz::Check;

// The words after the program name that the quoted form of `words` (the
// program name first) gives back.
std::vector<std::string> SplitQuoted(const std::vector<std::string>& words) {
  const Result<std::u16string> line = text::ToUtf16(platform::BuildCommandLine(words));
  Check(line.has_value(), "the quoted form converts to UTF-16");
  return platform::ArgumentsFromCommandLine(*line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }

  // The units as a list of words, NUL between them (no word holds one), in
  // the program's UTF-8, which keeps unpaired surrogates.
  std::vector<std::string> words{"C:\\Program Files\\quorvel\\quorvel.exe"};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = units.find(u'\0', start);
    words.push_back(text::ToUtf8(std::u16string_view(units).substr(start, end - start)));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  Check(SplitQuoted(words) == args, "quoted words split back into the same words");

  // The units as a command line (a real one holds no NUL).
  std::u16string line = units;
  std::erase(line, u'\0');
  const std::vector<std::u16string> split = platform::SplitCommandLine(line);
  Check(!split.empty(), "there is always a program name");
  Check(split[0].find(u'"') == std::u16string::npos, "the program name loses its quotes");
  std::vector<std::string> again;
  again.reserve(split.size());
  for (const std::u16string& word : split) again.push_back(text::ToUtf8(word));
  const std::vector<std::string> after_name(again.begin() + 1, again.end());
  Check(platform::ArgumentsFromCommandLine(line) == after_name,
        "the arguments are the words after the program name");
  Check(SplitQuoted(again) == after_name, "split words, quoted again, split the same");
  return 0;
}

#include "platform/args.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/text.h"

namespace quorvel::platform {
namespace {

template <class Char>
constexpr bool IsBlank(Char c) {
  return c == Char{' '} || c == Char{'\t'};
}

// Walks `line` by the rules of SplitCommandLine and hands each word's units
// to `sink`: Unit(c) for each unit, EndWord(begin, end) after each word with
// the place of its text in `line`, the program name's first.
template <class Char, class Sink>
void Split(std::basic_string_view<Char> line, Sink& sink) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  bool quoted = false;
  for (; i < n && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == Char{'"'}) {
      quoted = !quoted;
    } else {
      sink.Unit(line[i]);
    }
  }
  sink.EndWord(0, i);

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return;
    const std::size_t begin = i;
    quoted = false;
    while (i < n) {
      std::size_t backslashes = 0;
      for (; i < n && line[i] == Char{'\\'}; ++i) ++backslashes;
      if (i < n && line[i] == Char{'"'}) {
        for (std::size_t k = 0; k < backslashes / 2; ++k) sink.Unit(Char{'\\'});
        if (backslashes % 2 == 1) {
          sink.Unit(Char{'"'});
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == Char{'"'}) {
          sink.Unit(Char{'"'});
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      for (std::size_t k = 0; k < backslashes; ++k) sink.Unit(Char{'\\'});
      if (i == n || (!quoted && IsBlank(line[i]))) break;
      sink.Unit(line[i]);
      ++i;
    }
    sink.EndWord(begin, i);
  }
}

// First pass: the length of each word.
struct Measure {
  std::vector<std::size_t> lengths{0};
  void Unit(char16_t) { ++lengths.back(); }
  void EndWord(std::size_t /*begin*/, std::size_t /*end*/) { lengths.push_back(0); }
};

// Second pass: the words, each in a buffer of its final size, so that no
// copy of a word (a password among them) is left behind in freed memory.
struct Collect {
  explicit Collect(const std::vector<std::size_t>& lengths) {
    // The last length belongs to a word that was never started.
    words.resize(lengths.size() - 1);
    for (std::size_t k = 0; k < words.size(); ++k) words[k].reserve(lengths[k]);
  }
  void Unit(char16_t c) { words[current] += c; }
  void EndWord(std::size_t /*begin*/, std::size_t /*end*/) { ++current; }
  std::vector<std::u16string> words;
  std::size_t current = 0;
};

// The places of the words, and nothing of their text.
struct Places {
  template <class Char>
  void Unit(Char /*c*/) {}
  void EndWord(std::size_t begin, std::size_t end) { spans.push_back({begin, end}); }
  std::vector<WordSpan> spans;
};

}  // namespace

std::vector<WordSpan> CommandLineWordSpans(std::u16string_view line) {
  Places places;
  Split(line, places);
  return std::move(places.spans);
}

std::vector<WordSpan> CommandLineWordSpans(std::string_view line) {
  Places places;
  Split(line, places);
  return std::move(places.spans);
}

bool HideInTitle(std::u16string& title, std::u16string_view line, std::size_t word) {
  const std::vector<WordSpan> spans = CommandLineWordSpans(line);
  if (word == 0 || word >= spans.size()) return false;
  const std::u16string_view spelled =
      line.substr(spans[word].begin, spans[word].end - spans[word].begin);
  // Every place, overlapping ones too: all are found before any is covered.
  std::vector<std::size_t> places;
  for (std::size_t at = title.find(spelled); at != std::u16string::npos;
       at = title.find(spelled, at + 1)) {
    places.push_back(at);
  }
  for (const std::size_t at : places) {
    std::fill_n(title.begin() + static_cast<std::ptrdiff_t>(at), spelled.size(),
                char16_t{kHiddenArgumentFill});
  }
  if (!places.empty()) return true;

  const std::u16string_view name = line.substr(0, spans[0].end);
  const std::size_t at = name.empty() ? std::u16string::npos : title.find(name);
  if (at == std::u16string::npos || at + name.size() == title.size()) return false;
  std::fill(title.begin() + static_cast<std::ptrdiff_t>(at + name.size()), title.end(),
            char16_t{kHiddenArgumentFill});
  return true;
}

void HideArgumentsInAnsiLine(std::span<char> line, bool arguments) {
  const std::size_t name_end =
      CommandLineWordSpans(std::string_view(line.data(), line.size()))[0].end;
  if (name_end < line.size()) {
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(name_end) + 1, line.end(),
              kHiddenArgumentFill);
  } else if (arguments) {
    std::fill(line.begin(), line.end(), kHiddenArgumentFill);
  }
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  Measure measure;
  Split(line, measure);
  Collect collect(measure.lengths);
  Split(line, collect);
  return std::move(collect.words);
}

std::vector<std::string> ArgumentsFromCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words = SplitCommandLine(line);
  std::vector<std::string> args;
  if (words.size() > 1) args.reserve(words.size() - 1);
  for (std::size_t k = 1; k < words.size(); ++k) {
    // Copied into its place rather than moved there: a short text's move
    // would leave its bytes behind in the moved-from string.
    std::string word = text::ToUtf8(words[k]);
    args.push_back(word);
    text::Wipe(word);
  }
  for (std::u16string& word : words) text::Wipe(word);
  return args;
}

}  // namespace quorvel::platform

#include "platform/args.h"

#include <cstddef>
#include <utility>

#include "base/text.h"

namespace quorvel::platform {
namespace {

constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Walks `line` by the rules of SplitCommandLine and hands each word's units
// to `sink`: Unit(c) for each unit, EndWord() after each word, the program
// name's first.
template <class Sink>
void Split(std::u16string_view line, Sink& sink) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  bool quoted = false;
  for (; i < n && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      sink.Unit(line[i]);
    }
  }
  sink.EndWord();

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return;
    quoted = false;
    while (i < n) {
      std::size_t backslashes = 0;
      for (; i < n && line[i] == u'\\'; ++i) ++backslashes;
      if (i < n && line[i] == u'"') {
        for (std::size_t k = 0; k < backslashes / 2; ++k) sink.Unit(u'\\');
        if (backslashes % 2 == 1) {
          sink.Unit(u'"');
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == u'"') {
          sink.Unit(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      for (std::size_t k = 0; k < backslashes; ++k) sink.Unit(u'\\');
      if (i == n || (!quoted && IsBlank(line[i]))) break;
      sink.Unit(line[i]);
      ++i;
    }
    sink.EndWord();
  }
}

// First pass: the length of each word.
struct Measure {
  std::vector<std::size_t> lengths{0};
  void Unit(char16_t) { ++lengths.back(); }
  void EndWord() { lengths.push_back(0); }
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
  void EndWord() { ++current; }
  std::vector<std::u16string> words;
  std::size_t current = 0;
};

}  // namespace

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
  for (std::size_t k = 1; k < words.size(); ++k) args.push_back(text::ToUtf8(words[k]));
  for (std::u16string& word : words) text::Wipe(word);
  return args;
}

}  // namespace quorvel::platform

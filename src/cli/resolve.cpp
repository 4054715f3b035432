#include "cli/resolve.h"

#include <algorithm>
#include <numeric>

#include "base/quote.h"
#include "base/text.h"
#include "cli/parse.h"
#include "cli/strings.h"

namespace quorvel::cli {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The place in `rest` of the first word that may name a child of `c`, or
// kNone; `rest` holds the indices in `words` of the words not yet taken.
std::size_t FirstCommandWord(const Command& c, const std::vector<std::string>& words,
                             const std::vector<std::size_t>& rest) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    std::string_view w = words[rest[i]];
    if (w == "--") return kNone;
    if (!w.starts_with('-')) return i;
    if (Contains(w, '=')) continue;
    const bool long_form = w.starts_with("--");
    const bool letter_form = !long_form && w.size() == 2;
    const Option* o = long_form ? FindOption(c.options, w.substr(2)) : nullptr;
    if (letter_form) o = FindLetter(c.options, w[1]);
    // Every option here is boolean and takes no separate value; a word we
    // cannot place is assumed to be an option that does. The help option
    // does not count yet: "--help set" is the root's help.
    if ((long_form || letter_form) && (o == nullptr || o->help_option)) ++i;
  }
  return kNone;
}

// Where the walk down the tree ends: the command, and the places in the
// words of those it did not take as command names.
struct Walked {
  const Command* command;
  std::vector<std::size_t> rest;
  std::size_t called_as;  // the place of the name that selected it; kNone: the root
};

Walked Walk(const Command& root, const std::vector<std::string>& words, Words whose) {
  // The words stay where they are and the command names are taken out of a
  // list of places: moving a short word leaves its bytes behind, and a word
  // may be a password.
  Walked w{.command = &root, .rest = std::vector<std::size_t>(words.size()), .called_as = kNone};
  std::iota(w.rest.begin(), w.rest.end(), std::size_t{0});
  for (;;) {
    const std::size_t i = FirstCommandWord(*w.command, words, w.rest);
    if (i == kNone) break;
    const Command* next = w.command->FindChild(words[w.rest[i]]);
    if (next == nullptr || (next->only_when_invoked && whose != Words::kInvoking)) break;
    w.called_as = w.rest[i];
    w.rest.erase(w.rest.begin() + static_cast<long>(i));
    w.command = next;
  }
  return w;
}

// The place in `w.rest` of a word left at the root that names no command
// (an unknown command), or kNone.
std::size_t UnknownWord(const Command& root, const Walked& w,
                        const std::vector<std::string>& words) {
  const bool has_commands =
      std::any_of(root.children.begin(), root.children.end(),
                  [](const Command* child) { return !child->only_when_invoked; });
  if (w.command != &root || root.args || !has_commands) return kNone;
  return FirstCommandWord(root, words, w.rest);
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> Suggestions(const Command& c, std::string_view word) {
  const std::string typed = text::AsciiLower(word);
  std::vector<std::string> out;
  for (const Command* child : c.children) {
    if (!child->IsListed()) continue;
    const std::string name = text::AsciiLower(child->Name());
    if (EditDistance(typed, name) <= 2 || name.starts_with(typed)) out.push_back(child->Name());
  }
  return out;
}

Resolution Resolve(const Command& root, const std::vector<std::string>& words, Words whose) {
  const Walked w = Walk(root, words, whose);
  const std::vector<std::size_t>& rest = w.rest;
  Resolution r{.command = w.command,
               .words = {},
               .called_as = w.called_as == kNone ? root.Name() : words[w.called_as]};
  // Each word copied into its place once.
  r.words.reserve(rest.size());
  for (const std::size_t i : rest) r.words.push_back(words[i]);
  if (const std::size_t i = UnknownWord(root, w, words); i != kNone) {
    std::string message =
        "unknown command " + text::Quote(words[rest[i]]) + " for " + text::Quote(root.Path());
    if (auto names = Suggestions(root, words[rest[i]]); !names.empty()) {
      message += "\n\nDid you mean this?\n";
      for (const std::string& n : names) message += "\t" + n + "\n";
    }
    r.unknown = Error::New(std::move(message));
  }
  return r;
}

std::optional<ArgumentPlaces> FindArguments(const Command& root,
                                            const std::vector<std::string>& words) {
  Walked w = Walk(root, words, Words::kInvoking);
  if (UnknownWord(root, w, words) != kNone) return std::nullopt;
  if (w.command->disable_option_parsing) return ArgumentPlaces{w.command, std::move(w.rest)};
  auto places = PositionalPlaces(w.command->options, words, w.rest);
  if (!places) return std::nullopt;
  return ArgumentPlaces{w.command, std::move(*places)};
}

}  // namespace quorvel::cli

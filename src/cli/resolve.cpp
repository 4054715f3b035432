#include "cli/resolve.h"

#include <algorithm>
#include <numeric>

#include "base/quote.h"
#include "base/text.h"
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
  // The words stay where they are and the command names are taken out of a
  // list of places: moving a short word leaves its bytes behind, and a word
  // may be a password.
  std::vector<std::size_t> rest(words.size());
  std::iota(rest.begin(), rest.end(), std::size_t{0});
  const Command* c = &root;
  std::string called_as = root.Name();
  for (;;) {
    const std::size_t i = FirstCommandWord(*c, words, rest);
    if (i == kNone) break;
    const Command* next = c->FindChild(words[rest[i]]);
    if (next == nullptr || (next->only_when_invoked && whose != Words::kInvoking)) break;
    called_as = words[rest[i]];
    rest.erase(rest.begin() + static_cast<long>(i));
    c = next;
  }
  Resolution r{.command = c, .words = {}, .called_as = std::move(called_as)};
  // Each word copied into its place once.
  r.words.reserve(rest.size());
  for (const std::size_t i : rest) r.words.push_back(words[i]);
  const bool has_commands =
      std::any_of(root.children.begin(), root.children.end(),
                  [](const Command* child) { return !child->only_when_invoked; });
  if (c == &root && !root.args && has_commands) {
    if (const std::size_t i = FirstCommandWord(root, words, rest); i != kNone) {
      std::string message =
          "unknown command " + text::Quote(words[rest[i]]) + " for " + text::Quote(root.Path());
      if (auto names = Suggestions(root, words[rest[i]]); !names.empty()) {
        message += "\n\nDid you mean this?\n";
        for (const std::string& n : names) message += "\t" + n + "\n";
      }
      r.unknown = Error::New(std::move(message));
    }
  }
  return r;
}

}  // namespace quorvel::cli

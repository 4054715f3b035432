// Help, completion and the manual page show the same commands and options:
// each is read here from the text it renders, not from the rule they share.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/complete.h"
#include "cli/help.h"
#include "cli/manual.h"
#include "cmd/root.h"
#include "unit/cli_fixture.h"

namespace quorvel::cli {
namespace {

// What one of the three shows of a command.
struct Shown {
  std::vector<std::string> children;  // names, in the order shown
  std::vector<std::string> options;   // long names, in the order shown
  bool operator==(const Shown&) const = default;
};

// Every match of the first group of `pattern` in `text`.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// The part of `text` from the line `heading` to the next empty line.
std::string Section(const std::string& text, const std::string& heading) {
  const std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = text.find("\n\n", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Shown InHelp(const Command& c) {
  const std::string help = HelpText(c);
  return {Matches(Section(help, "Available Commands:"), "\n  (\\S+)"),
          Matches(Section(help, "Flags:"), "--(\\S+)")};
}

// The words that name `c` on a command line.
std::vector<std::string> Words(const Command& c) {
  if (c.parent == nullptr) return {};
  std::vector<std::string> words = Words(*c.parent);
  words.push_back(c.Name());
  return words;
}

Shown InCompletion(const Command& root, const Command& c) {
  Shown shown;
  // The help command's arguments name commands of the root, not its own.
  if (!c.help_command) {
    for (const Candidate& cand : Complete(root, Words(c), "").candidates) {
      shown.children.push_back(cand.word);
    }
  }
  for (const Candidate& cand : Complete(root, Words(c), "--").candidates) {
    shown.options.push_back(cand.word.substr(2));
  }
  return shown;
}

// The manual's entries, by the heading of each (its use line or path), and
// the root's options; hyphens unescaped.
struct ManualEntries {
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> options;  // of each heading
  std::vector<std::string> root_options;
};

ManualEntries InManual(const Command& root) {
  std::string page = ManualText(root, {});
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  ManualEntries entries;
  const std::string commands = page.substr(page.find("\n.SH COMMANDS\n"));
  const std::string options = page.substr(0, page.find("\n.SH COMMANDS\n"));
  entries.root_options =
      Matches(options.substr(options.find("\n.SH OPTIONS\n")), R"(\\fB--(\S+)\\fR)");
  std::size_t at = commands.find("\n.SS \"");
  while (at != std::string::npos) {
    const std::size_t next = commands.find("\n.SS \"", at + 1);
    const std::string entry = commands.substr(at, next == std::string::npos ? next : next - at);
    entries.headings.push_back(Matches(entry, "\n\\.SS \"([^\"]*)\"").front());
    entries.options.push_back(Matches(entry, R"(\\fB--(\S+)\\fR)"));
    at = next;
  }
  return entries;
}

// Walks the tree as help shows it, depth first in the order shown, and
// compares what each of the three shows of every command.
void ExpectTheSameEverywhere(const Command& root) {
  const ManualEntries manual = InManual(root);
  EXPECT_EQ(manual.root_options, InHelp(root).options);
  std::size_t entry = 0;
  std::vector<const Command*> pending = {&root};
  while (!pending.empty()) {
    const Command& c = *pending.back();
    pending.pop_back();
    SCOPED_TRACE(c.Path());
    const Shown help = InHelp(c);
    const Shown completion = InCompletion(root, c);
    if (!c.help_command) {
      EXPECT_EQ(completion.children, help.children);
    }
    EXPECT_EQ(completion.options, help.options);
    if (&c != &root) {
      ASSERT_LT(entry, manual.headings.size());
      EXPECT_EQ(manual.headings[entry], c.Runnable() ? UseLine(c) : c.Path());
      EXPECT_EQ(manual.options[entry], help.options);
      ++entry;
    }
    // Children shown by help are visited next, in the order shown.
    for (auto name = help.children.rbegin(); name != help.children.rend(); ++name) {
      const Command* child = c.FindChild(*name);
      ASSERT_NE(child, nullptr) << *name;
      pending.push_back(child);
    }
  }
  EXPECT_EQ(entry, manual.headings.size()) << "the manual has commands that help does not show";
}

using AppTreeShown = AppTree;

TEST_F(AppTreeShown, HelpCompletionAndTheManualShowTheSameCommandsAndOptions) {
  ExpectTheSameEverywhere(root);
}

TEST(ProgramShown, HelpCompletionAndTheManualShowTheSameCommandsAndOptions) {
  const cmd::Commands tree;
  ExpectTheSameEverywhere(tree.rootCmd);
}

}  // namespace
}  // namespace quorvel::cli

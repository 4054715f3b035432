// A manual page (man(7) markup) rendered from a command tree, so that it says
// what `--help` says: each command's use line, description, aliases and
// options come from the same data as its help.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace quorvel::cli {

// One entry of a section: a paragraph, or a tagged paragraph under `term`.
//
// Texts are plain: blank lines separate paragraphs, and a paragraph whose
// lines all start with two spaces is shown as it stands (a command to type).
struct ManualEntry {
  std::string term{};  // empty: a plain paragraph
  std::string text{};
};

struct ManualSection {
  std::string heading{};  // upper case, e.g. "ENVIRONMENT"
  std::vector<ManualEntry> entries{};
};

// What the page holds besides the commands.
struct ManualPage {
  std::string date{};                     // e.g. 2026-12-15
  std::string version{};                  // the program's version, shown in the footer
  std::string description{};              // after the root's own description
  std::vector<ManualSection> sections{};  // after COMMANDS
};

// The page for the program whose root is `root`, in section 1: NAME,
// SYNOPSIS, DESCRIPTION, OPTIONS (the root's), COMMANDS (every listed command
// below the root, depth first in name order, as in help), then `page.sections`.
// Every command is shown with its help option, which the layer gives it when
// it is run.
std::string ManualText(const Command& root, const ManualPage& page);

// `text` as the words of a man(7) line: backslashes and hyphens escaped, and a
// line that would start with a control character guarded.
std::string RoffEscape(std::string_view text);

}  // namespace quorvel::cli

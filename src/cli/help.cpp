#include "cli/help.h"

#include <algorithm>
#include <iterator>

#include "cli/strings.h"

namespace quorvel::cli {

namespace {

// Whether help shows the option; `with_help_option` false leaves out the
// help option, as it reads before the command is given one.
bool Shows(const Option& o, bool with_help_option) {
  return !o.hidden && (with_help_option || !o.help_option);
}

bool HasVisibleOption(const Command& c, bool with_help_option) {
  return std::any_of(c.options.begin(), c.options.end(),
                     [=](const Option& o) { return Shows(o, with_help_option); });
}

std::string PadRight(const std::string& s, std::size_t width) {
  const std::size_t n = CountRunes(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

// Continuation lines of a help text start in the help-text column.
std::string IndentLines(std::string_view text, std::size_t column) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '\n') out.append(column, ' ');
  }
  return out;
}

std::string UseLine(const Command& c, bool with_help_option) {
  std::string line = c.parent == nullptr ? c.use : c.parent->Path() + " " + c.use;
  if (!c.disable_flags_in_use_line && HasVisibleOption(c, with_help_option) &&
      line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string Usage(const Command& c, bool with_help_option) {
  const bool has_commands = c.HasListedChildren();
  std::string out = "Usage:";
  if (c.Runnable()) out += "\n  " + UseLine(c, with_help_option);
  if (has_commands) out += "\n  " + c.Path() + " [command]";
  if (!c.aliases.empty()) {
    out += "\n\nAliases:\n  " + c.Name();
    for (const std::string& a : c.aliases) out += ", " + a;
  }
  if (has_commands) {
    // As wide as the longest name, hidden commands' too.
    std::size_t width = 11;
    for (const Command* child : c.children) {
      if (!child->only_when_invoked) width = std::max(width, CountRunes(child->Name()));
    }
    out += "\n\nAvailable Commands:";
    for (const Command* row : c.ShownChildren()) {
      out += "\n  " + PadRight(row->Name(), width) + " " + row->short_desc;
    }
  }
  std::vector<Option> shown;
  std::copy_if(c.options.begin(), c.options.end(), std::back_inserter(shown),
               [=](const Option& o) { return Shows(o, with_help_option); });
  if (!shown.empty()) out += "\n\nFlags:\n" + OptionLines(shown);
  if (has_commands) {
    out += "\n\nUse \"" + c.Path() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

}  // namespace

std::string UseLine(const Command& c) { return UseLine(c, true); }

std::string OptionLines(const std::vector<Option>& options) {
  const std::vector<const Option*> shown = ShownOptions(options);
  std::vector<std::string> starts;
  std::size_t longest = 0;
  for (const Option* o : shown) {
    std::string start =
        o->letter != 0 ? std::string("  -") + o->letter + ", --" + o->name : "      --" + o->name;
    longest = std::max(longest, start.size());
    starts.push_back(std::move(start));
  }
  const std::size_t column = longest + 3;
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::string help = shown[i]->help;
    if (shown[i]->default_value) help += " (default true)";
    out +=
        starts[i] + std::string(column - starts[i].size(), ' ') + IndentLines(help, column) + "\n";
  }
  return std::string(TrimAsciiSpaceRight(out));
}

std::string UsageText(const Command& c) { return Usage(c, true); }

std::string UsageTextWithoutHelpOption(const Command& c) { return Usage(c, false); }

std::string HelpText(const Command& c) {
  std::string out(TrimAsciiSpaceRight(c.long_desc.empty() ? c.short_desc : c.long_desc));
  if (!out.empty()) out += "\n\n";
  if (c.Runnable() || c.HasListedChildren()) out += UsageText(c);
  return out;
}

}  // namespace quorvel::cli

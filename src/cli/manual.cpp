#include "cli/manual.h"

#include <algorithm>

#include "base/text.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/strings.h"

namespace quorvel::cli {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Paragraphs of a plain text (see ManualEntry), as man(7) markup. Inside a
// tagged paragraph, later paragraphs keep its indentation.
std::string Paragraphs(std::string_view text, bool tagged) {
  std::vector<std::vector<std::string_view>> blocks(1);
  for (std::string_view line : Lines(TrimAsciiSpaceRight(text))) {
    if (TrimAsciiSpaceRight(line).empty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(TrimAsciiSpaceRight(line));
    }
  }
  std::string out;
  bool first = true;
  for (const std::vector<std::string_view>& block : blocks) {
    if (block.empty()) continue;
    const bool literal = std::all_of(block.begin(), block.end(),
                                     [](std::string_view l) { return l.starts_with("  "); });
    if (!first) out += tagged ? ".IP\n" : ".PP\n";
    if (literal) {
      out += ".RS 4\n.nf\n";
      for (std::string_view l : block) out += RoffEscape(l.substr(2)) + "\n";
      out += ".fi\n.RE\n";
    } else {
      for (std::string_view l : block) out += RoffEscape(l) + "\n";
    }
    first = false;
  }
  return out;
}

std::string Bold(std::string_view s) { return "\\fB" + RoffEscape(s) + "\\fR"; }

// The options of `c` as --help lists them (every command of a built tree
// carries its help option).
std::string Options(const Command& c) {
  std::string out;
  for (const Option* o : ShownOptions(c.options)) {
    out += ".TP\n";
    if (o->letter != 0) out += Bold(std::string("-") + o->letter) + ", ";
    out += Bold("--" + o->name) + "\n";
    out += Paragraphs(o->help + (o->default_value ? " (default true)" : ""), true);
  }
  return out;
}

void Commands(const Command& c, std::string& out) {
  for (const Command* child : c.ShownChildren()) {
    out += ".SS \"" + RoffEscape(child->Runnable() ? UseLine(*child) : child->Path()) + "\"\n";
    out += Paragraphs(child->long_desc.empty() ? child->short_desc : child->long_desc, false);
    if (!child->aliases.empty()) {
      std::string names = Bold(child->Name());
      for (const std::string& alias : child->aliases) names += ", " + Bold(alias);
      out += ".PP\nAliases: " + names + "\n";
    }
    out += ".PP\nFlags:\n.RS 4\n" + Options(*child) + ".RE\n";
    Commands(*child, out);
  }
}

void Synopsis(const Command& c, std::string& out) {
  for (const Command* child : c.ShownChildren()) {
    if (child->Runnable()) {
      // The path in bold, then the rest of the use line as typed.
      const std::string use = UseLine(*child);
      const std::string path = child->Path();
      out += ".br\n" + Bold(path) + RoffEscape(std::string_view(use).substr(path.size())) + "\n";
    }
    Synopsis(*child, out);
  }
}

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  if (text.starts_with('.') || text.starts_with('\'')) out = "\\&";
  for (char ch : text) {
    if (ch == '\\') {
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ManualText(const Command& root, const ManualPage& page) {
  const std::string name = root.Name();
  const std::string upper = text::AsciiUpper(name);
  std::string out = ".\\\" Generated at build time from the program's command tree. Do not edit.\n";
  out += ".TH " + upper + " 1 \"" + RoffEscape(page.date) + "\" \"" +
         RoffEscape(name + " " + page.version) + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + RoffEscape(name) + " \\- " + RoffEscape(root.short_desc) + "\n";
  out += ".SH SYNOPSIS\n.nh\n.ad l\n" + Bold(name) + " " + RoffEscape("[command]") + "\n";
  Synopsis(root, out);
  out += ".hy\n.ad\n";
  out += ".SH DESCRIPTION\n" + Paragraphs(root.long_desc, false);
  if (!page.description.empty()) out += ".PP\n" + Paragraphs(page.description, false);
  out += ".SH OPTIONS\n" + Options(root);
  out += ".SH COMMANDS\n";
  Commands(root, out);
  for (const ManualSection& section : page.sections) {
    out += ".SH " + RoffEscape(section.heading) + "\n";
    for (const ManualEntry& entry : section.entries) {
      if (entry.term.empty()) {
        out += ".PP\n" + Paragraphs(entry.text, false);
      } else {
        out += ".TP\n" + Bold(entry.term) + "\n" + Paragraphs(entry.text, true);
      }
    }
  }
  return out;
}

}  // namespace quorvel::cli

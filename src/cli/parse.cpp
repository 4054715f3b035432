#include "cli/parse.h"

#include "base/quote.h"
#include "base/text.h"
#include "cli/strings.h"

namespace quorvel::cli {

namespace {

// How an option is named in messages: "-y, --yes" or "--name".
std::string DisplayName(const Option& o) {
  if (o.letter == 0) return "--" + o.name;
  return std::string("-") + o.letter + ", --" + o.name;
}

Status Set(ParsedWords& parsed, const Option& o, std::string_view value) {
  std::optional<bool> v = ParseBool(value);
  if (!v) {
    return Fail("invalid argument " + text::Quote(value) + " for " + text::Quote(DisplayName(o)) +
                " flag: " + BoolSyntaxError(value));
  }
  parsed.values[o.name] = *v;
  parsed.given.push_back(o.name);
  return {};
}

// --name or --name=value.
Status ParseLong(const std::vector<Option>& options, ParsedWords& parsed, const std::string& word) {
  std::string_view name = std::string_view(word).substr(2);
  if (name.front() == '-' || name.front() == '=') return Fail("bad flag syntax: " + word);
  std::optional<std::string_view> value;
  if (auto eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  const Option* o = FindOption(options, name);
  if (o == nullptr) return Fail("unknown flag: --" + std::string(name));
  return Set(parsed, *o, value.value_or("true"));
}

// The letter at the start of `group`, quoted for a message.
std::string QuoteLetter(std::string_view group) {
  const text::Rune r = text::DecodeRune(group);
  if (r.valid) return text::QuoteRune(r.cp);
  return text::QuoteByte(static_cast<unsigned char>(group.front()));
}

// -x, -xyz or -x=value; in a group, "=value" belongs to the letter before it.
// An unknown letter is reported with the rest of the group from that letter on.
Status ParseShort(const std::vector<Option>& options, ParsedWords& parsed,
                  const std::string& word) {
  std::string_view group = std::string_view(word).substr(1);
  while (!group.empty()) {
    const Option* o = FindLetter(options, group.front());
    if (o == nullptr || text::DecodeRune(group).size != 1) {
      return Fail("unknown shorthand flag: " + QuoteLetter(group) + " in -" + std::string(group));
    }
    group.remove_prefix(1);
    if (!group.empty() && group.front() == '=') {
      Status st = Set(parsed, *o, group.substr(1));
      if (!st) return st;
      break;
    }
    Status st = Set(parsed, *o, "true");
    if (!st) return st;
  }
  return {};
}

}  // namespace

Result<ParsedWords> ParseOptions(const std::vector<Option>& options,
                                 const std::vector<std::string>& words) {
  ParsedWords parsed;
  for (const Option& o : options) parsed.values[o.name] = o.default_value;
  // A word may be a password: the list never grows past this, which would
  // leave copies behind in the storage it let go of.
  parsed.positional.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') {
      parsed.positional.push_back(w);
      continue;
    }
    if (w == "--") {
      parsed.after_dash_dash = true;
      parsed.positional.insert(parsed.positional.end(), words.begin() + static_cast<long>(i) + 1,
                               words.end());
      break;
    }
    Status st = w[1] == '-' ? ParseLong(options, parsed, w) : ParseShort(options, parsed, w);
    if (!st) {
      text::Wipe(parsed.positional);
      return Fail(st.error());
    }
  }
  return parsed;
}

Option HelpOption(const Command& c) {
  return Option{.name = "help",
                .letter = FindLetter(c.options, 'h') == nullptr ? 'h' : '\0',
                .help = "help for " + c.Name(),
                .help_option = true};
}

}  // namespace quorvel::cli

#include "cli/parse.h"

#include "base/quote.h"
#include "base/text.h"
#include "cli/strings.h"

namespace quorvel::cli {

namespace {

// Why a word that starts with "-" is not a well-formed option of the
// command, found without making its message.
struct Fault {
  enum Kind { kNone, kSyntax, kUnknownName, kUnknownLetter, kBadValue } kind = kNone;
  std::string_view at{};           // the name, the letters from the unknown one on, or the value
  const Option* option = nullptr;  // kBadValue: whose value
};

// Takes in the option word `word` ("--name", "--name=value", "-x", "-xyz",
// "-x=value"; in a group, "=value" belongs to the letter before it), calling
// set(option, value) for each option it gives, until the first fault.
template <class Set>
Fault TakeOptionWord(const std::vector<Option>& options, std::string_view word, Set set) {
  const auto take = [&](const Option& o, std::string_view value) {
    std::optional<bool> v = ParseBool(value);
    if (!v) return Fault{Fault::kBadValue, value, &o};
    set(o, *v);
    return Fault{Fault::kNone, {}, nullptr};
  };
  if (word[1] == '-') {
    std::string_view name = word.substr(2);
    if (name.front() == '-' || name.front() == '=') return {Fault::kSyntax, {}, nullptr};
    std::string_view value = "true";
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Option* o = FindOption(options, name);
    if (o == nullptr) return {Fault::kUnknownName, name, nullptr};
    return take(*o, value);
  }
  std::string_view group = word.substr(1);
  while (!group.empty()) {
    const Option* o = FindLetter(options, group.front());
    if (o == nullptr || text::DecodeRune(group).size != 1)
      return {Fault::kUnknownLetter, group, nullptr};
    group.remove_prefix(1);
    if (!group.empty() && group.front() == '=') return take(*o, group.substr(1));
    if (Fault f = take(*o, "true"); f.kind != Fault::kNone) return f;
  }
  return {Fault::kNone, {}, nullptr};
}

// How an option is named in messages: "-y, --yes" or "--name".
std::string DisplayName(const Option& o) {
  if (o.letter == 0) return "--" + o.name;
  return std::string("-") + o.letter + ", --" + o.name;
}

// The letter at the start of `group`, quoted for a message.
std::string QuoteLetter(std::string_view group) {
  const text::Rune r = text::DecodeRune(group);
  if (r.valid) return text::QuoteRune(r.cp);
  return text::QuoteByte(static_cast<unsigned char>(group.front()));
}

std::string FaultMessage(const Fault& f, const std::string& word) {
  switch (f.kind) {
    case Fault::kSyntax:
      return "bad flag syntax: " + word;
    case Fault::kUnknownName:
      return "unknown flag: --" + std::string(f.at);
    case Fault::kUnknownLetter:
      return "unknown shorthand flag: " + QuoteLetter(f.at) + " in -" + std::string(f.at);
    case Fault::kBadValue:
      return "invalid argument " + text::Quote(f.at) + " for " +
             text::Quote(DisplayName(*f.option)) + " flag: " + BoolSyntaxError(f.at);
    case Fault::kNone:
      break;
  }
  return {};
}

bool IsOptionWord(std::string_view w) { return w.size() >= 2 && w[0] == '-'; }

}  // namespace

Result<ParsedWords> ParseOptions(const std::vector<Option>& options,
                                 const std::vector<std::string>& words) {
  ParsedWords parsed;
  for (const Option& o : options) parsed.values[o.name] = o.default_value;
  // A word may be a password: the list never grows past this, which would
  // leave copies behind in the storage it let go of.
  parsed.positional.reserve(words.size());
  const auto set = [&parsed](const Option& o, bool value) {
    parsed.values[o.name] = value;
    parsed.given.push_back(o.name);
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!IsOptionWord(w)) {
      parsed.positional.push_back(w);
      continue;
    }
    if (w == "--") {
      parsed.after_dash_dash = true;
      parsed.positional.insert(parsed.positional.end(), words.begin() + static_cast<long>(i) + 1,
                               words.end());
      break;
    }
    if (const Fault f = TakeOptionWord(options, w, set); f.kind != Fault::kNone) {
      text::Wipe(parsed.positional);
      return Fail(FaultMessage(f, w));
    }
  }
  return parsed;
}

std::optional<std::vector<std::size_t>> PositionalPlaces(const std::vector<Option>& options,
                                                         const std::vector<std::string>& words,
                                                         std::span<const std::size_t> places) {
  std::vector<std::size_t> positional;
  const auto ignore = [](const Option&, bool) {};
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string& w = words[places[i]];
    if (!IsOptionWord(w)) {
      positional.push_back(places[i]);
    } else if (w == "--") {
      positional.insert(positional.end(), places.begin() + static_cast<long>(i) + 1, places.end());
      break;
    } else if (TakeOptionWord(options, w, ignore).kind != Fault::kNone) {
      return std::nullopt;
    }
  }
  return positional;
}

Option HelpOption(const Command& c) {
  return Option{.name = "help",
                .letter = FindLetter(c.options, 'h') == nullptr ? 'h' : '\0',
                .help = "help for " + c.Name(),
                .help_option = true};
}

}  // namespace quorvel::cli

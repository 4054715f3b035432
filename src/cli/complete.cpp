#include "cli/complete.h"

#include <algorithm>

#include "base/quote.h"
#include "base/text.h"
#include "cli/parse.h"
#include "cli/resolve.h"
#include "cli/strings.h"
#include "platform/append_file.h"

namespace quorvel::cli {

namespace {

// The children that help lists, starting with `prefix`.
void AddCommandCandidates(const Command& c, std::string_view prefix, CompletionAnswer& answer) {
  for (const Command* row : c.ShownChildren()) {
    if (row->Name().starts_with(prefix))
      answer.candidates.push_back({row->Name(), row->short_desc});
  }
}

std::string_view FirstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

}  // namespace

CompletionAnswer Complete(const Command& root, const std::vector<std::string>& typed,
                          std::string_view current) {
  CompletionAnswer answer;
  // The words typed so far may be set's password.
  Resolution r = Resolve(root, typed, Words::kNaming);
  const text::WipedAtScopeEnd wipe_words(r.words);
  if (r.unknown) {
    return {.candidates = {},
            .directive = kDirectiveError,
            .error = std::string(FirstLine(r.unknown->message()))};
  }
  const Command& c = *r.command;
  if (c.disable_option_parsing) return answer;
  Result<ParsedWords> parsed = ParseOptions(c.options, r.words);
  if (!parsed) {
    return {.candidates = {}, .directive = kDirectiveError, .error = parsed.error().message()};
  }
  const text::WipedAtScopeEnd wipe_positional(parsed->positional);
  if (parsed->values["help"]) return answer;  // nothing runs after help

  if (current.starts_with('-') && current.find('=') == std::string_view::npos &&
      !parsed->after_dash_dash) {
    for (const Option* o : ShownOptions(c.options)) {
      // Options already given are not offered again.
      if (std::find(parsed->given.begin(), parsed->given.end(), o->name) != parsed->given.end()) {
        continue;
      }
      if (std::string long_form = "--" + o->name; long_form.starts_with(current)) {
        answer.candidates.push_back({long_form, o->help});
      }
      if (std::string letter_form = std::string("-") + o->letter;
          o->letter != 0 && letter_form.starts_with(current)) {
        answer.candidates.push_back({letter_form, o->help});
      }
    }
    return answer;
  }

  if (parsed->positional.empty() && parsed->given.empty()) {
    AddCommandCandidates(c, current, answer);
  }
  if (c.help_command) {
    // The help command's arguments name a command, like a command line does.
    Resolution topic = Resolve(root, parsed->positional, Words::kNaming);
    const text::WipedAtScopeEnd wipe_topic(topic.words);
    if (!topic.unknown) AddCommandCandidates(*topic.command, current, answer);
  }
  return answer;
}

std::string DirectiveNames(int directive) {
  std::string out;
  auto add = [&out](const char* name) { out += out.empty() ? name : std::string(", ") + name; };
  if ((directive & kDirectiveError) != 0) add("Error");
  if ((directive & kDirectiveNoSpace) != 0) add("NoSpace");
  if ((directive & kDirectiveNoFileComp) != 0) add("NoFileComp");
  return out.empty() ? "Default" : out;
}

Status AnswerCompletionRequest(const Command& root, Context& ctx, std::string_view no_desc_alias) {
  std::vector<std::string> typed(ctx.args.begin(), ctx.args.end() - 1);
  const text::WipedAtScopeEnd wipe_typed(typed);
  const std::string& current = ctx.args.back();

  bool descriptions = ctx.called_as != no_desc_alias;
  const std::string setting = SettingVariable(root.Name(), "COMPLETION_DESCRIPTIONS");
  if (auto v = ctx.io.env.Get(setting); v && ParseBool(*v) == false) descriptions = false;

  CompletionAnswer answer = Complete(root, typed, current);

  std::string out;
  for (const Candidate& cand : answer.candidates) {
    // One line per candidate, whatever a description holds.
    out += TrimAsciiSpace(FirstLine(cand.word));
    const std::string_view description = TrimAsciiSpace(FirstLine(cand.description));
    if (descriptions && !description.empty()) {
      out += '\t';
      out += description;
    }
    out += '\n';
  }
  out += ':';
  out += std::to_string(answer.directive);
  out += '\n';

  std::string err;
  if (answer.error) err += "[Error] " + *answer.error + "\n";
  err += "Completion ended with directive: " + DirectiveNames(answer.directive) + "\n";

  if (auto log = ctx.io.env.Get("BASH_COMP_DEBUG_FILE"); log && !log->empty()) {
    std::string debug = "[Debug] " + ctx.called_as + " " + BackquotedList(typed) + ", completing " +
                        text::Quote(current) + "\n";
    if (answer.error) debug += "[Debug] [Error] " + *answer.error + "\n";
    debug += "[Debug] " + std::to_string(answer.candidates.size()) + " candidate(s), directive " +
             std::to_string(answer.directive) + " (" + DirectiveNames(answer.directive) + ")\n";
    IgnoreError(platform::AppendToFile(*log, debug),
                "a debug log that cannot be written must not change the answer");
  }

  if (Status written = WriteOutput(ctx.io, ctx.io.out, out); !written) return written;
  IgnoreError(ctx.io.err.Write(err), platform::kNowhereToReport);
  return {};
}

}  // namespace quorvel::cli

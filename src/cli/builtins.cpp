#include "cli/builtins.h"

#include <string>
#include <string_view>

#include "cli/complete.h"
#include "cli/completion_scripts.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/resolve.h"
#include "cli/strings.h"

namespace quorvel::cli {

namespace {

Status Help(const Command& root, Context& ctx) {
  Resolution r = Resolve(root, ctx.args, Words::kNaming);
  if (r.unknown) {
    return WriteOutput(
        ctx.io, ctx.io.err,
        "Unknown help topic " + BackquotedList(ctx.args) + "\n" + UsageTextWithoutHelpOption(root));
  }
  return WriteOutput(ctx.io, ctx.io.out, HelpText(*r.command));
}

// A script that cannot be written is an error of the command like any other:
// "Error: ..." and its usage.
Status Script(const Command& root, Context& ctx, const CompletionShell& shell) {
  Result<bool> no_descriptions = ctx.Bool("no-descriptions");
  if (!no_descriptions) return Fail(no_descriptions.error());
  return ctx.io.out.Write(shell.script(root.Name(), !*no_descriptions));
}

void GiveHelpOptions(Command& c) {
  if (FindOption(c.options, "help") == nullptr) c.options.push_back(HelpOption(c));
  for (Command* child : c.children) GiveHelpOptions(*child);
}

}  // namespace

void BuiltinCommands::AddTo(Command& root) {
  const std::string name = root.Name();
  help_ = Command{
      .use = "help [command]",
      .short_desc = "Help about any command",
      .long_desc = "Help provides help for any command in the application.\nSimply type " + name +
                   " help [path to command] for full details.",
      .run = [&root](Context& ctx) { return Help(root, ctx); },
      .help_command = true,
  };
  completion_ = Command{
      .use = "completion",
      .short_desc = "Generate the autocompletion script for the specified shell",
      .long_desc = "Generate the autocompletion script for " + name +
                   " for the specified shell.\nSee each sub-command's help for details on how "
                   "to use the generated script.\n",
      .args = NoArgs(),
  };
  for (std::size_t i = 0; i < kCompletionShells.size(); ++i) {
    const CompletionShell& shell = kCompletionShells[i];
    shells_[i] = Command{
        .use = std::string(shell.name),
        .short_desc = "Generate the autocompletion script for " + std::string(shell.name),
        .long_desc = shell.help(name),
        .args = NoArgs(),
        .run = [&root, &shell](Context& ctx) { return Script(root, ctx, shell); },
        .options = {Option{.name = "no-descriptions", .help = "disable completion descriptions"}},
        .disable_flags_in_use_line = shell.bare_use_line,
    };
  }
  request_ = Command{
      .use = std::string(kCompleteRequest) + " [command-line]",
      .aliases = {std::string(kCompleteRequestNoDesc)},
      .short_desc = "Request shell completion choices for the specified command-line",
      .long_desc = std::string(kCompleteRequest) +
                   " is a special command that is used by the shell completion logic\n"
                   "to request completion choices for the specified command-line.",
      .args = MinimumArgs(1),
      .run =
          [&root](Context& ctx) {
            return AnswerCompletionRequest(root, ctx, kCompleteRequestNoDesc);
          },
      .hidden = true,
      .disable_flags_in_use_line = true,
      .disable_option_parsing = true,
      .only_when_invoked = true,
  };

  const bool has_commands = !root.children.empty();
  if (has_commands && root.FindChild("help") == nullptr) root.AddCommand(help_);
  if (root.FindChild(kCompleteRequest) == nullptr) root.AddCommand(request_);
  if (has_commands && root.FindChild("completion") == nullptr) {
    root.AddCommand(completion_);
    for (Command& shell : shells_) completion_.AddCommand(shell);
  }
  GiveHelpOptions(root);
}

}  // namespace quorvel::cli

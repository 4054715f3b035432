#include "cli/execute.h"

#include <array>

#include "cli/complete.h"
#include "cli/completion_scripts.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/resolve.h"
#include "cli/strings.h"

namespace quorvel::cli {

namespace {

// One run of Execute: the layer's own commands and the help options it gives
// live here and are unlinked from the caller's tree when the run ends.
class Run {
 public:
  Run(Command& root, platform::Io& io);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int Execute(const std::vector<std::string>& args);

 private:
  void Link(Command& parent, Command& child);
  void GiveHelpOption(Command& c);
  int Failed(const Command& c, const Error& e);
  Status WriteOwnOutput(platform::Writer& w, std::string_view text);
  Status Help(Context& ctx);
  Status Script(Context& ctx, std::string_view shell);
  Status Request(Context& ctx);

  Command& root_;
  platform::Io& io_;
  Command help_;
  Command completion_;
  std::array<Command, 4> shells_;
  Command request_;
  std::vector<std::pair<Command*, Command*>> linked_;  // parent, child
  std::vector<Command*> helped_;
};

Run::Run(Command& root, platform::Io& io) : root_(root), io_(io) {
  const std::string name = root.Name();
  help_ = Command{
      .use = "help [command]",
      .short_desc = "Help about any command",
      .long_desc = "Help provides help for any command in the application.\nSimply type " + name +
                   " help [path to command] for full details.",
      .run = [this](Context& ctx) { return Help(ctx); },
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
    const std::string_view shell = kCompletionShells[i];
    shells_[i] = Command{
        .use = std::string(shell),
        .short_desc = "Generate the autocompletion script for " + std::string(shell),
        .long_desc = CompletionHelp(shell, name).value_or(""),
        .args = NoArgs(),
        .run = [this, shell](Context& ctx) { return Script(ctx, shell); },
        .options = {Option{.name = "no-descriptions", .help = "disable completion descriptions"}},
        .disable_flags_in_use_line = shell == "bash",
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
      .run = [this](Context& ctx) { return Request(ctx); },
      .hidden = true,
      .disable_flags_in_use_line = true,
      .disable_option_parsing = true,
  };
}

Run::~Run() {
  for (Command* c : helped_) {
    std::erase_if(c->options, [](const Option& o) { return o.name == "help"; });
  }
  for (auto it = linked_.rbegin(); it != linked_.rend(); ++it) {
    it->first->RemoveCommand(*it->second);
  }
}

void Run::Link(Command& parent, Command& child) {
  parent.AddCommand(child);
  linked_.emplace_back(&parent, &child);
}

void Run::GiveHelpOption(Command& c) {
  if (c.FindOption("help") != nullptr) return;
  c.options.push_back(HelpOption(c));
  helped_.push_back(&c);
}

int Run::Execute(const std::vector<std::string>& args) {
  const bool has_commands = !root_.children.empty();
  if (has_commands && root_.FindChild("help") == nullptr) Link(root_, help_);
  const bool can_request = root_.FindChild(kCompleteRequest) == nullptr;
  if (can_request) Link(root_, request_);
  if (has_commands && root_.FindChild("completion") == nullptr) {
    Link(root_, completion_);
    for (Command& shell : shells_) Link(completion_, shell);
  }

  Resolution r = Resolve(root_, args);
  if (can_request && r.command != &request_) {
    // The request command exists only while it is the one invoked.
    root_.RemoveCommand(request_);
    r = Resolve(root_, args);
  }
  if (r.unknown) {
    static_cast<void>(io_.err.Write("Error: " + r.unknown->message() + "\nRun '" + root_.Path() +
                                    " --help' for usage.\n"));
    return 1;
  }

  Command& cmd = *r.command;
  GiveHelpOption(cmd);
  Context ctx{.command = cmd, .args = {}, .io = io_, .called_as = r.called_as, .options = {}};
  if (cmd.disable_option_parsing) {
    for (const Option& o : cmd.options) ctx.options[o.name] = o.default_value;
    ctx.args = std::move(r.words);
  } else {
    Result<ParsedWords> parsed = ParseOptions(cmd.options, r.words);
    if (!parsed) return Failed(cmd, parsed.error());
    ctx.args = std::move(parsed->positional);
    ctx.options = std::move(parsed->values);
    if (ctx.options["help"]) return WriteOwnOutput(io_.out, HelpText(cmd)) ? 0 : 1;
  }
  if (!cmd.Runnable()) return WriteOwnOutput(io_.out, HelpText(cmd)) ? 0 : 1;
  if (cmd.args) {
    if (Status st = cmd.args(cmd, ctx.args); !st) return Failed(cmd, st.error());
  }
  for (const Command* c = &cmd; c != nullptr; c = c->parent) {
    if (!c->persistent_pre_run) continue;
    if (Status st = c->persistent_pre_run(ctx); !st) return Failed(cmd, st.error());
    break;
  }
  if (Status st = cmd.run(ctx); !st) return Failed(cmd, st.error());
  return 0;
}

int Run::Failed(const Command& c, const Error& e) {
  if (const ErrExit* reported = e.Find<ErrExit>()) return reported->ExitStatus;
  static_cast<void>(io_.err.Write("Error: " + e.message() + "\n" + UsageText(c) + "\n"));
  return 1;
}

// Help, usage and scripts that cannot be written are a failure like any
// other: reported on standard error, status 1.
Status Run::WriteOwnOutput(platform::Writer& w, std::string_view text) {
  if (Status written = w.Write(text); !written) return Fail(Abort(io_, written.error()));
  return {};
}

Status Run::Help(Context& ctx) {
  Resolution r = Resolve(root_, ctx.args);
  if (r.unknown) {
    return WriteOwnOutput(
        io_.err, "Unknown help topic " + BackquotedList(ctx.args) + "\n" + UsageText(root_));
  }
  GiveHelpOption(*r.command);
  return WriteOwnOutput(io_.out, HelpText(*r.command));
}

Status Run::Script(Context& ctx, std::string_view shell) {
  Result<bool> no_descriptions = ctx.Bool("no-descriptions");
  if (!no_descriptions) return Fail(no_descriptions.error());
  return WriteOwnOutput(ctx.io.out,
                        CompletionScript(shell, root_.Name(), !*no_descriptions).value_or(""));
}

Status Run::Request(Context& ctx) {
  // Answers describe the program's own commands, not the request command.
  root_.RemoveCommand(request_);
  Status st = AnswerCompletionRequest(root_, ctx, kCompleteRequestNoDesc);
  root_.AddCommand(request_);
  return st;
}

}  // namespace

int Execute(Command& root, const std::vector<std::string>& args, platform::Io& io) {
  Run run(root, io);
  return run.Execute(args);
}

}  // namespace quorvel::cli

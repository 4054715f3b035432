#include "cli/execute.h"

#include <utility>

#include "base/text.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/resolve.h"

namespace quorvel::cli {

namespace {

int Failed(platform::Io& io, const Command& c, const Error& e) {
  if (const ErrExit* reported = e.Find<ErrExit>()) return reported->ExitStatus;
  IgnoreError(io.err.Write("Error: " + e.message() + "\n" + UsageText(c) + "\n"),
              platform::kNowhereToReport);
  return 1;
}

// Help that cannot be written is a failure like any other: reported on
// standard error, status 1.
int PrintHelp(platform::Io& io, const Command& c) {
  return WriteOutput(io, io.out, HelpText(c)) ? 0 : 1;
}

}  // namespace

int Execute(const Command& root, std::vector<std::string> args, platform::Io& io) {
  // The words may hold a password, so each copy of them is wiped as soon as
  // the run is done with it: while an action runs, its arguments are the
  // only one.
  Resolution r = Resolve(root, args, Words::kInvoking);
  text::Wipe(args);
  const text::WipedAtScopeEnd wipe_words(r.words);
  if (r.unknown) {
    IgnoreError(io.err.Write("Error: " + r.unknown->message() + "\nRun '" + root.Path() +
                             " --help' for usage.\n"),
                platform::kNowhereToReport);
    return 1;
  }

  const Command& cmd = *r.command;
  Context ctx{.command = cmd, .args = {}, .io = io, .called_as = r.called_as, .options = {}};
  const text::WipedAtScopeEnd wipe_args(ctx.args);
  if (cmd.disable_option_parsing) {
    for (const Option& o : cmd.options) ctx.options[o.name] = o.default_value;
    ctx.args = std::move(r.words);
  } else {
    Result<ParsedWords> parsed = ParseOptions(cmd.options, r.words);
    text::Wipe(r.words);
    if (!parsed) return Failed(io, cmd, parsed.error());
    ctx.args = std::move(parsed->positional);
    ctx.options = std::move(parsed->values);
    if (ctx.options["help"]) return PrintHelp(io, cmd);
  }
  if (!cmd.Runnable()) return PrintHelp(io, cmd);
  if (cmd.args) {
    if (Status st = cmd.args(cmd, ctx.args); !st) return Failed(io, cmd, st.error());
  }
  for (const Command* c = &cmd; c != nullptr; c = c->parent) {
    if (!c->persistent_pre_run) continue;
    if (Status st = c->persistent_pre_run(ctx); !st) return Failed(io, cmd, st.error());
    break;
  }
  if (Status st = cmd.run(ctx); !st) return Failed(io, cmd, st.error());
  return 0;
}

}  // namespace quorvel::cli

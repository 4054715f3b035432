#include "cmd/root.h"

#include <memory>

#include "cli/execute.h"
#include "cmd/backend_common.h"
#include "cmd/commands.h"

namespace quorvel::cmd {

std::unique_ptr<backend::Backend> b;
BackendSelector backendSelector = selectBackend;

namespace {

// The commands that never touch the store: help, version, and completion with
// its children. The completion request command is not one of them.
bool needsNoBackend(const cli::Command& c) {
  const cli::Command* parent = c.parent;
  if (parent == nullptr) return false;
  if (parent->parent == nullptr) {
    const std::string name = c.Name();
    return name == "help" || name == "version" || name == "completion";
  }
  return parent->parent->parent == nullptr && parent->Name() == "completion";
}

cli::Command newRootCmd() {
  return {
      .use = "quorvel",
      .short_desc = "CLI for desktop secret managers",
      .long_desc = "A unified CLI that delegates to the platform's native secret store.",
      .persistent_pre_run = requireBackend,
  };
}

}  // namespace

Commands::Commands()
    : rootCmd(newRootCmd()),
      deleteCmd(newDeleteCmd()),
      editCmd(newEditCmd()),
      listCmd(newListCmd()),
      loginCmd(newLoginCmd()),
      passwordCmd(newPasswordCmd()),
      setCmd(newSetCmd()),
      versionCmd(newVersionCmd()) {
  // This order is the order of suggestions.
  rootCmd.AddCommand(deleteCmd);
  rootCmd.AddCommand(editCmd);
  rootCmd.AddCommand(listCmd);
  rootCmd.AddCommand(loginCmd);
  rootCmd.AddCommand(passwordCmd);
  rootCmd.AddCommand(setCmd);
  rootCmd.AddCommand(versionCmd);
}

Commands& Program() {
  static const std::unique_ptr<Commands> program = std::make_unique<Commands>();
  return *program;
}

Status requireBackend(cli::Context& ctx) {
  if (needsNoBackend(ctx.command)) return {};
  Result<std::unique_ptr<backend::Backend>> selected = backendSelector(ctx.io.env);
  if (!selected) {
    b.reset();
    return Fail(selected.error());
  }
  b = std::move(*selected);
  return b->IsAvailable();
}

Error failHard(platform::Io& io, const Error& err) { return cli::Abort(io, err); }

Error interrupted(platform::Io& io) {
  // The cursor stands after what was typed: the shell's prompt starts afresh.
  IgnoreError(io.err.Write("\n"), platform::kNowhereToReport);
  return cli::Exit(platform::kInterruptedStatus);
}

Status printResult(platform::Io& io, std::string_view text) {
  if (Status written = io.out.Write(text); !written) return Fail(failHard(io, written.error()));
  return {};
}

int Execute(const std::vector<std::string>& args, platform::Io& io) {
  return cli::Execute(Program().rootCmd, args, io);
}

}  // namespace quorvel::cmd

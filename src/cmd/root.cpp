#include "cmd/root.h"

#include <memory>

#include "cli/execute.h"
#include "cmd/commands.h"

namespace quorvel::cmd {

namespace {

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

BackendSelector backendOverride;

Status requireBackend(cli::Context& ctx) {
  // STUB: backend selection and the availability check land separately
  // (backendOverride, when set, stands in for the selection).
  static_cast<void>(ctx);
  return {};
}

Error failHard(platform::Io& io, const Error& err) {
  // Nothing useful is left to do if standard error cannot be written.
  static_cast<void>(io.err.Write("*** " + err.message() + "\n"));
  return cli::Exit(1);
}

int Execute(const std::vector<std::string>& args, platform::Io& io) {
  return cli::Execute(Program().rootCmd, args, io);
}

}  // namespace quorvel::cmd

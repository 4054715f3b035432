#include "cmd/root.h"

#include <memory>
#include <string_view>
#include <utility>

#include "cli/execute.h"
#include "cmd/commands.h"
#include "cmd/store_choice.h"

namespace quorvel::cmd {

std::unique_ptr<backend::Backend> b;
BackendSelector backendSelector = selectBackend;

namespace {

// The annotation of the commands that never touch the store, for which
// requireBackend selects no backend.
constexpr std::string_view withoutStore = "without-store";

// The program's own commands under the root, each with its entry, in the
// order they are added: the order suggestions follow.
constexpr std::pair<cli::Command Commands::*, cli::Command (*)()> ownCommands[] = {
    {&Commands::deleteCmd, NewDeleteCmd},     {&Commands::editCmd, NewEditCmd},
    {&Commands::listCmd, NewListCmd},         {&Commands::loginCmd, NewLoginCmd},
    {&Commands::passwordCmd, NewPasswordCmd}, {&Commands::setCmd, NewSetCmd},
    {&Commands::versionCmd, NewVersionCmd},
};

cli::Command NewRootCmd() {
  return {
      .use = "quorvel",
      .short_desc = "CLI for desktop secret managers",
      .long_desc = "A unified CLI that delegates to the platform's native secret store.",
      .persistent_pre_run = requireBackend,
  };
}

void AnnotateTree(cli::Command& c, std::string_view annotation) {
  c.annotations.emplace(annotation);
  for (cli::Command* child : c.children) AnnotateTree(*child, annotation);
}

}  // namespace

Commands::Commands() : rootCmd(NewRootCmd()) {
  for (const auto& [member, make] : ownCommands) {
    this->*member = make();
    rootCmd.AddCommand(this->*member);
  }
  builtins.AddTo(rootCmd);
  for (cli::Command* c : {&versionCmd, &builtins.HelpCommand(), &builtins.CompletionCommand()}) {
    AnnotateTree(*c, withoutStore);
  }
}

std::vector<cli::Command*> Commands::OwnCommands() {
  std::vector<cli::Command*> own;
  for (const auto& entry : ownCommands) own.push_back(&(this->*entry.first));
  return own;
}

Commands& Program() {
  static const std::unique_ptr<Commands> program = std::make_unique<Commands>();
  return *program;
}

Status requireBackend(cli::Context& ctx) {
  if (ctx.command.annotations.contains(withoutStore)) return {};
  Result<std::unique_ptr<backend::Backend>> selected = backendSelector(ctx.io);
  if (!selected) {
    b.reset();
    return Fail(selected.error());
  }
  b = std::move(*selected);
  return b->IsAvailable();
}

Error Interrupted(platform::Io& io) {
  // The cursor stands after what was typed: the shell's prompt starts afresh.
  IgnoreError(io.err.Write("\n"), platform::kNowhereToReport);
  return cli::Exit(platform::kInterruptedStatus);
}

int Execute(std::vector<std::string> args, platform::Io& io) {
  return cli::Execute(Program().rootCmd, std::move(args), io);
}

}  // namespace quorvel::cmd

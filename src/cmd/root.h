// The program's command tree and its entry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "base/error.h"
#include "cli/builtins.h"
#include "cli/command.h"
#include "platform/io.h"

namespace quorvel::cmd {

// The program's commands, linked under rootCmd in the order that suggestions
// follow, then the layer's built-in commands and help options. The nodes
// point at each other, so a tree stays where it is made; each object is a
// complete, independent tree (tests make their own).
struct Commands {
  Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;
  ~Commands() = default;

  // The program's own commands below rootCmd, in the order they were added.
  std::vector<cli::Command*> OwnCommands();

  cli::Command rootCmd;
  cli::Command deleteCmd;
  cli::Command editCmd;
  cli::Command listCmd;
  cli::Command loginCmd;
  cli::Command passwordCmd;
  cli::Command setCmd;
  cli::Command versionCmd;
  cli::BuiltinCommands builtins;
};

// The process's own tree, made on first use.
Commands& Program();

// The active backend of this process, set by requireBackend before the action
// of every command that works on the store; empty until then, and after a
// selection that failed.
extern std::unique_ptr<backend::Backend> b;

// Chooses the backend for the run on `io`. requireBackend calls it; it is the
// platform's selectBackend unless a test puts something else in.
using BackendSelector = std::function<Result<std::unique_ptr<backend::Backend>>(platform::Io&)>;
extern BackendSelector backendSelector;

// The root's persistent pre-run hook: selects the backend into `b` and checks
// that it can be used, before the action of any command that works on the
// store (all but help, version, completion and its children, which the tree
// annotates as such).
[[nodiscard]] Status requireBackend(cli::Context& ctx);

// Ends the run after the user interrupted a question (Ctrl+C, Ctrl+Break, the
// console closing): a line break on standard error and nothing else, and the
// error that ends the run at once with platform::kInterruptedStatus.
Error Interrupted(platform::Io& io);

// Runs the program's tree on the words after the program name, which it
// wipes (see cli::Execute); returns the exit status.
int Execute(std::vector<std::string> args, platform::Io& io);

}  // namespace quorvel::cmd

// The program's command tree and its entry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "base/error.h"
#include "cli/command.h"
#include "platform/io.h"

namespace quorvel::cmd {

// The program's commands, linked under rootCmd in the order that suggestions
// follow. The nodes point at each other, so a tree stays where it is made;
// each object is a complete, independent tree (tests make their own).
struct Commands {
  Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  cli::Command rootCmd;
  cli::Command deleteCmd;
  cli::Command editCmd;
  cli::Command listCmd;
  cli::Command loginCmd;
  cli::Command passwordCmd;
  cli::Command setCmd;
  cli::Command versionCmd;
};

// The process's own tree, made on first use.
Commands& Program();

// Makes a backend from the environment, or the selection error.
using BackendSelector =
    std::function<Result<std::unique_ptr<backend::Backend>>(const platform::Environment&)>;

// When set, requireBackend takes the backend from here instead of choosing
// the platform's store: tests and fuzzers run the real tree on a fake store.
extern BackendSelector backendOverride;

// The root's persistent pre-run hook: selects the backend and checks that it
// can be used, before the action of any command that needs the store.
[[nodiscard]] Status requireBackend(cli::Context& ctx);

// Writes "*** <message>" and a line break to standard error and returns the
// error that ends the run at once with status 1; an action returns it as is:
//   return Fail(failHard(ctx.io, err));
Error failHard(platform::Io& io, const Error& err);

// Runs the program's tree on the words after the program name; returns the
// exit status.
int Execute(const std::vector<std::string>& args, platform::Io& io);

}  // namespace quorvel::cmd

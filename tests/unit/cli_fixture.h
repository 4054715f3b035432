// The command tree that the tests of the command-line layer run on, with the
// layer's built-in commands:
//   app { run <x>, go (alias walk), group { alpha [x] }, any, secret (hidden) }
// Hooks and actions append what they were called with to `log`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/builtins.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "fakes/fake_io.h"

namespace quorvel::cli {

class AppTree : public ::testing::Test {
 protected:
  AppTree() {
    root =
        Command{.use = "app", .short_desc = "A test program", .persistent_pre_run = Record("hook")};
    run = Command{
        .use = "run <x>",
        .short_desc = "Run one thing",
        .args = ExactArgs(1),
        .run = Record("run"),
        .options = {{.name = "force", .letter = 'f', .help = "Force it"},
                    {.name = "quiet", .letter = 'q', .help = "Say less", .default_value = true},
                    {.name = "verbose", .help = "Say more"},
                    {.name = "secret", .help = "Not shown", .hidden = true}},
    };
    go = Command{.use = "go",
                 .aliases = {"walk"},
                 .short_desc = "Go somewhere",
                 .args = NoArgs(),
                 .run = Record("go")};
    group = Command{.use = "group", .short_desc = "A group"};
    alpha = Command{
        .use = "alpha [x]", .short_desc = "First", .args = RangeArgs(0, 1), .run = Record("alpha")};
    any = Command{.use = "any", .short_desc = "Takes anything", .run = Record("any")};
    secret =
        Command{.use = "secret", .short_desc = "Hidden", .run = Record("secret"), .hidden = true};
    root.AddCommand(run);
    root.AddCommand(go);
    root.AddCommand(group);
    group.AddCommand(alpha);
    root.AddCommand(any);
    root.AddCommand(secret);
    builtins.AddTo(root);
  }

  // `tag` is a literal: the hook then keeps no allocation of its own.
  Hook Record(const char* tag) {
    return [this, tag](Context& ctx) -> Status {
      log += std::string(tag) + " " + ctx.command.Path() + " as " + ctx.called_as + " [";
      for (std::size_t i = 0; i < ctx.args.size(); ++i) log += (i ? "," : "") + ctx.args[i];
      log += "]";
      for (const auto& [name, value] : ctx.options) {
        if (value) log += " " + name;
      }
      log += "\n";
      return {};
    };
  }

  int Exec(const std::vector<std::string>& args) { return Execute(root, args, cap.io); }

  Command root, run, go, group, alpha, any, secret;
  BuiltinCommands builtins;
  std::string log;
  platform::FakeIo cap;
};

}  // namespace quorvel::cli

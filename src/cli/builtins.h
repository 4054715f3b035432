// The commands and options that the layer gives every program: the help
// option of each command, the help command, completion with one child per
// shell, and the hidden request command that answers the completion scripts.
// A program adds them once, when its own tree is complete:
//
//   Command root{...}, list{...};
//   BuiltinCommands builtins;  // lives as long as the tree, and stays put
//   root.AddCommand(list);
//   builtins.AddTo(root);
#pragma once

#include <array>

#include "cli/command.h"
#include "cli/completion_scripts.h"

namespace quorvel::cli {

class BuiltinCommands {
 public:
  BuiltinCommands() = default;
  BuiltinCommands(const BuiltinCommands&) = delete;
  BuiltinCommands& operator=(const BuiltinCommands&) = delete;
  ~BuiltinCommands() = default;

  // Links, after the root's own commands, help and completion (when the root
  // has commands and none by those names) and the request command, and gives
  // every command of the tree the help option unless it defines one. Call it
  // once, after the program's own commands and options are in place.
  void AddTo(Command& root);

  // The help command, and completion with its children, as AddTo made them
  // (a program may annotate them); linked only where the root had no command
  // of that name.
  Command& HelpCommand() { return help_; }
  Command& CompletionCommand() { return completion_; }

 private:
  Command help_;
  Command completion_;
  std::array<Command, kCompletionShells.size()> shells_;
  Command request_;
};

}  // namespace quorvel::cli

// Commands as plain data: a tree of Command nodes with their options, argument
// rules, hooks and actions. The layer in cli/execute.h resolves, parses, checks
// and runs them; cli/help.h renders their help from the same data.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/io.h"

namespace quorvel::cli {

struct Command;

// A boolean option of one command (options are not inherited).
struct Option {
  std::string name{};          // long form, written --name
  char letter = 0;             // one-letter form, written -x; 0 for none
  std::string help{};          // help text shown in the "Flags:" section
  bool default_value = false;  // value when the option is not given
  bool hidden = false;         // left out of help, usage and completion
};

// What a hook or an action gets: the invoked command and its parsed words.
struct Context {
  const Command& command;                 // the invoked command
  std::vector<std::string> args{};        // positional arguments
  platform::Io& io;                       // streams and environment of this run
  std::string called_as{};                // the name or alias the user typed
  std::map<std::string, bool> options{};  // every option of the command, by long name

  // The value of the invoked command's option `name`; an error if it has none.
  [[nodiscard]] Result<bool> Bool(std::string_view name) const;
};

// Runs the command; an error is reported by the layer with the usage text.
using Action = std::function<Status(Context&)>;
// Runs before the action of the command or of any command below it.
using Hook = std::function<Status(Context&)>;
// Checks the positional arguments of a command.
using ArgRule = std::function<Status(const Command&, const std::vector<std::string>&)>;

// Argument rules and their messages.
ArgRule NoArgs();                     // unknown command "x" for "path"
ArgRule ExactArgs(int n);             // accepts N arg(s), received M
ArgRule RangeArgs(int min, int max);  // accepts between A and B arg(s), received M
ArgRule MinimumArgs(int n);           // requires at least N arg(s), only received M
ArgRule ArbitraryArgs();              // accepts anything

// A node of the command tree. Fill the data fields (designated initialisers
// read well) and link nodes with AddCommand; a linked node must not move.
struct Command {
  std::string use{};                   // name, then a free-form argument description
  std::vector<std::string> aliases{};  // other names that invoke the command
  std::string short_desc{};            // one line, shown in command lists
  std::string long_desc{};             // shown at the top of the command's help
  ArgRule args{};                      // none: anything, except unknown words at the root
  Action run{};                        // none: invoking the command prints its help
  Hook persistent_pre_run{};           // the nearest one up the tree runs before an action
  std::vector<Option> options{};
  bool hidden = false;                     // not listed, suggested or completed
  bool disable_flags_in_use_line = false;  // never append " [flags]" to the use line
  bool disable_option_parsing = false;     // every word after the name is positional
  bool help_command = false;               // the help command: listed, but never suggested

  // Tree links, maintained by AddCommand and RemoveCommand only.
  std::vector<Command*> children{};
  Command* parent = nullptr;

  // The first word of the use line.
  std::string Name() const;
  // The names from the root down to this command, joined by spaces.
  std::string Path() const;
  // Appends `child` (kept by reference) and makes this its parent.
  void AddCommand(Command& child);
  // Unlinks `child` if it is a child of this command.
  void RemoveCommand(Command& child);

  // Whether the command has an action.
  bool Runnable() const { return static_cast<bool>(run); }
  // Shown in "Available Commands:" on its own merit and offered as a suggestion.
  bool IsListed() const;
  // Whether any child is listed.
  bool HasListedChildren() const;
  // The child whose name or one of whose aliases is exactly `word`.
  Command* FindChild(std::string_view word) const;
  // The option with this long name or this letter, or null.
  const Option* FindOption(std::string_view name) const;
  const Option* FindLetter(char letter) const;
};

// Returned by an action or hook that has already reported its failure: the
// layer prints nothing more and ends the run with `status`.
class ErrExit : public ErrorNode {
 public:
  explicit ErrExit(int status);
  const int ExitStatus;
};

// An ErrExit error with this status.
Error Exit(int status);

// Reports a failure that ends the run: "*** <message>" and a line break on
// standard error, and the ErrExit error that ends the run with status 1. The
// layer reports output of its own that cannot be written (help, usage,
// completion) this way, and so do actions that fail while doing their work.
// When standard error cannot be written either, the status alone remains.
Error Abort(platform::Io& io, const Error& err);

}  // namespace quorvel::cli

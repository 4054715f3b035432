// Commands as plain data: a tree of Command nodes with their options, argument
// rules, hooks and actions. The layer in cli/execute.h resolves, parses, checks
// and runs them; cli/help.h renders their help from the same data.
#pragma once

#include <functional>
#include <map>
#include <set>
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
  // The help option that the layer gives every command. Command names are
  // looked for as if it were not there yet: "--help set" is the root's help.
  bool help_option = false;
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

// A node of the command tree. Fill the data fields (designated initialisers
// read well) and link nodes with AddCommand; a linked node must not move. A
// tree gets the layer's own commands and options once, when it is complete
// (cli/builtins.h); running it changes nothing.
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
  // Exists only as the invoked command of a run (the completion request
  // command): found by the first command word of the command line alone;
  // help, suggestions, completion answers and help topics never see it.
  bool only_when_invoked = false;
  // Marks that the program puts on its commands for its own hooks and
  // actions to read; the layer neither sets nor reads them.
  std::set<std::string, std::less<>> annotations{};

  // Tree links, maintained by AddCommand only.
  std::vector<Command*> children{};
  Command* parent = nullptr;

  // The first word of the use line.
  std::string Name() const;
  // The names from the root down to this command, joined by spaces.
  std::string Path() const;
  // Appends `child` (kept by reference) and makes this its parent.
  void AddCommand(Command& child);

  // Whether the command has an action.
  bool Runnable() const { return static_cast<bool>(run); }
  // Shown in "Available Commands:" on its own merit and offered as a suggestion.
  bool IsListed() const;
  // Whether any child is listed.
  bool HasListedChildren() const;
  // The children that help lists under "Available Commands:", completion
  // offers and the manual page describes: the listed ones and the help
  // command, by name.
  std::vector<const Command*> ShownChildren() const;
  // The child whose name or one of whose aliases is exactly `word`, including
  // one that exists only when invoked.
  Command* FindChild(std::string_view word) const;
};

// The option among `options` with this long name, or null.
const Option* FindOption(const std::vector<Option>& options, std::string_view name);
// The option among `options` with this one-letter form, or null (also for 0).
const Option* FindLetter(const std::vector<Option>& options, char letter);

// The options that help, completion and the manual page show (those not
// hidden), by long name.
std::vector<const Option*> ShownOptions(const std::vector<Option>& options);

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
// completion) this way, and so do actions that fail while doing their work
// (a store's failure is reported alone, without the usage):
//   return Fail(cli::Abort(ctx.io, err));
// When standard error cannot be written either, the status alone remains.
Error Abort(platform::Io& io, const Error& err);

// Writes output to `w`, one of io's streams: help, a completion script or
// answer, a command's result. A write that fails (a closed pipe, a full disk)
// must not pass for success: it is reported as Abort does.
[[nodiscard]] Status WriteOutput(platform::Io& io, platform::Writer& w, std::string_view text);

}  // namespace quorvel::cli

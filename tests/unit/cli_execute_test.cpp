#include <gtest/gtest.h>

#include <optional>

#include "cli/resolve.h"
#include "unit/cli_fixture.h"

namespace quorvel::cli {
namespace {

using CliTest = AppTree;

const char kRunUsage[] =
    "Usage:\n"
    "  app run <x> [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --force     Force it\n"
    "  -h, --help      help for run\n"
    "  -q, --quiet     Say less (default true)\n"
    "      --verbose   Say more\n";

const char kRootHelp[] =
    "A test program\n"
    "\n"
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  any         Takes anything\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  go          Go somewhere\n"
    "  group       A group\n"
    "  help        Help about any command\n"
    "  run         Run one thing\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for app\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

struct RunCase {
  std::vector<std::string> args;
  std::string log;  // hook and action calls; empty when nothing ran
};

TEST_F(CliTest, ResolvesCommandsAndParsesTheirWords) {
  const RunCase cases[] = {
      {{"run", "x"}, "hook app run as run [x] quiet\nrun app run as run [x] quiet\n"},
      {{"walk"}, "hook app go as walk []\ngo app go as walk []\n"},
      {{"group", "alpha", "y"},
       "hook app group alpha as alpha [y]\nalpha app group alpha as alpha [y]\n"},
      // Options may come before, between and after the positional words.
      {{"run", "-f", "x", "--quiet=false"},
       "hook app run as run [x] force\nrun app run as run [x] force\n"},
      // Option words before a command name belong to the invoked command.
      {{"--force=1", "run", "x"},
       "hook app run as run [x] force quiet\nrun app run as run [x] force quiet\n"},
      {{"-fq=0", "run", "x"}, "hook app run as run [x] force\nrun app run as run [x] force\n"},
      {{"run", "--", "-x"}, "hook app run as run [-x] quiet\nrun app run as run [-x] quiet\n"},
      {{"run", "-"}, "hook app run as run [-] quiet\nrun app run as run [-] quiet\n"},
      {{"run", "--secret", "x"},
       "hook app run as run [x] quiet secret\nrun app run as run [x] quiet secret\n"},
      // Without an argument rule anything is accepted, even command-like words.
      {{"any", "run", "--", "--x"},
       "hook app any as any [run,--x]\nany app any as any [run,--x]\n"},
      // A command name after "--" is only a word.
      {{"any", "--", "go"}, "hook app any as any [go]\nany app any as any [go]\n"},
      {{"secret"}, "hook app secret as secret []\nsecret app secret as secret []\n"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    log.clear();
    cap.Reset();
    EXPECT_EQ(Exec(c.args), 0) << cap.err.text();
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(cap.out.text(), "");
    EXPECT_EQ(cap.err.text(), "");
  }
}

TEST_F(CliTest, PrintsHelpWhenAskedOrWhenTheCommandHasNoAction) {
  const std::vector<std::string> root_help[] = {
      {},
      {"-h"},
      {"--help"},
      {"help"},
      {"--", "run"},
      // An undefined option at the root takes the next word as its value, and the
      // help option is not yet defined while command names are looked for.
      {"--help", "run"},
      {"-h", "run"},
  };
  for (const auto& args : root_help) {
    SCOPED_TRACE(::testing::PrintToString(args));
    cap.Reset();
    EXPECT_EQ(Exec(args), 0);
    EXPECT_EQ(cap.out.text(), kRootHelp);
    EXPECT_EQ(cap.err.text(), "");
  }
  // Help printed for an option or a command without action runs nothing;
  // the help command is a command like others and its hook runs.
  EXPECT_EQ(log, "hook app help as help []\n");
  const std::vector<std::string> run_help[] = {
      {"run", "-h"},      {"run", "--help"}, {"run", "a", "b", "-qh"},
      {"-h=true", "run"}, {"help", "run"},   {"help", "run", "whatever"},
  };
  for (const auto& args : run_help) {
    SCOPED_TRACE(::testing::PrintToString(args));
    cap.Reset();
    EXPECT_EQ(Exec(args), 0);
    EXPECT_EQ(cap.out.text(), std::string("Run one thing\n\n") + kRunUsage);
    EXPECT_EQ(cap.err.text(), "");
  }
  log.clear();
  cap.Reset();
  EXPECT_EQ(Exec({"group", "anything"}), 0);
  EXPECT_EQ(cap.out.text(),
            "A group\n\nUsage:\n  app group [command]\n\nAvailable Commands:\n"
            "  alpha       First\n\nFlags:\n  -h, --help   help for group\n\n"
            "Use \"app group [command] --help\" for more information about a command.\n");
  EXPECT_EQ(log, "");
}

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(CliTest, ReportsOptionErrorsWithTheUsageOfTheCommand) {
  const ErrorCase cases[] = {
      {{"run", "--bogus", "x"}, "unknown flag: --bogus"},
      {{"run", "--bogus=1", "x"}, "unknown flag: --bogus"},
      {{"run", "x", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "-fx", "x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "-xf", "x"}, "unknown shorthand flag: 'x' in -xf"},
      {{"run", "-f-", "x"}, "unknown shorthand flag: '-' in --"},
      {{"run", "-\xC3\xA9", "x"}, "unknown shorthand flag: '\xC3\xA9' in -\xC3\xA9"},
      {{"run", "-f=maybe", "x"},
       "invalid argument \"maybe\" for \"-f, --force\" flag: "
       "strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"run", "--force=", "x"},
       "invalid argument \"\" for \"-f, --force\" flag: "
       "strconv.ParseBool: parsing \"\": invalid syntax"},
      {{"run", "-f=", "x"},
       "invalid argument \"\" for \"-f, --force\" flag: "
       "strconv.ParseBool: parsing \"\": invalid syntax"},
      {{"run", "--verbose=yes", "x"},
       "invalid argument \"yes\" for \"--verbose\" flag: "
       "strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {{"run", "--force=a\"b\t", "x"},
       "invalid argument \"a\\\"b\\t\" for \"-f, --force\" flag: "
       "strconv.ParseBool: parsing \"a\\\"b\\t\": invalid syntax"},
      {{"run", "---x", "x"}, "bad flag syntax: ---x"},
      {{"run", "---", "x"}, "bad flag syntax: ---"},
      {{"run", "--=x", "x"}, "bad flag syntax: --=x"},
      // The first error wins, even over a help option after it.
      {{"run", "--bogus", "--help"}, "unknown flag: --bogus"},
      // Option errors come before the argument count.
      {{"run", "a", "b", "--nope"}, "unknown flag: --nope"},
      {{"run"}, "accepts 1 arg(s), received 0"},
      {{"run", "a", "b"}, "accepts 1 arg(s), received 2"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    cap.Reset();
    log.clear();
    EXPECT_EQ(Exec(c.args), 1);
    EXPECT_EQ(cap.err.text(), "Error: " + c.message + "\n" + kRunUsage + "\n");
    EXPECT_EQ(cap.out.text(), "");
    EXPECT_EQ(log, "");
  }
  // An unknown option before a command name hides that name, and the root
  // reports the option.
  cap.Reset();
  EXPECT_EQ(Exec({"--bogus", "run"}), 1);
  const std::string root_usage =
      std::string(kRootHelp).substr(std::string("A test program\n\n").size());
  EXPECT_EQ(cap.err.text(), "Error: unknown flag: --bogus\n" + root_usage + "\n");
}

TEST_F(CliTest, AcceptsTheTwelveBooleanSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    log.clear();
    EXPECT_EQ(Exec({"run", "x", std::string("--force=") + yes}), 0);
    EXPECT_EQ(log, "hook app run as run [x] force quiet\nrun app run as run [x] force quiet\n");
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    log.clear();
    EXPECT_EQ(Exec({"run", "x", std::string("-q=") + no}), 0);
    EXPECT_EQ(log, "hook app run as run [x]\nrun app run as run [x]\n");
  }
  log.clear();
  EXPECT_EQ(Exec({"run", "x", "--force=tRuE"}), 1);
  EXPECT_EQ(log, "");
}

// Where the invoked command's arguments stand among the words, found as a
// run finds them but without one: the argument rule is the caller's, and a
// line that a run refuses before it has none.
TEST_F(CliTest, FindArgumentsPlacesTheInvokedCommandsArguments) {
  const struct {
    std::vector<std::string> args;
    const Command* command;
    std::vector<std::size_t> places;
  } found[] = {
      {{"run", "x"}, &run, {1}},
      {{"--force=1", "run", "x"}, &run, {2}},
      {{"-fq=0", "run", "x"}, &run, {2}},
      {{"run", "-f", "x", "--quiet=false"}, &run, {2}},
      {{"run", "--", "-x", "-f"}, &run, {2, 3}},
      {{"run", "a", "b"}, &run, {1, 2}},
      {{"walk"}, &go, {}},
      {{"group", "alpha", "y"}, &alpha, {2}},
      {{"any", "run", "--", "--x"}, &any, {1, 3}},
      {{}, &root, {}},
  };
  for (const auto& c : found) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::optional<ArgumentPlaces> places = FindArguments(root, c.args);
    if (!places.has_value()) {
      ADD_FAILURE() << "none found";
      continue;
    }
    EXPECT_EQ(places->command, c.command);
    EXPECT_EQ(places->places, c.places);
  }
  const std::vector<std::string> refused[] = {
      {"run", "--bogus", "x"}, {"run", "-f=maybe", "x"}, {"run", "---x"},
      {"nope", "x"},           {"--bogus", "run"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_FALSE(FindArguments(root, args).has_value());
  }
}

TEST_F(CliTest, ReportsUnknownCommandsAtTheRootWithSuggestions) {
  const ErrorCase cases[] = {
      {{"runn"}, "unknown command \"runn\" for \"app\"\n\nDid you mean this?\n\trun\n"},
      // Suggestions keep the order in which commands were added.
      {{"rn"}, "unknown command \"rn\" for \"app\"\n\nDid you mean this?\n\trun\n\tgo\n\tany\n"},
      {{"RUN"}, "unknown command \"RUN\" for \"app\"\n\nDid you mean this?\n\trun\n"},
      {{"nope"}, "unknown command \"nope\" for \"app\""},
      {{"g"}, "unknown command \"g\" for \"app\"\n\nDid you mean this?\n\tgo\n\tgroup\n"},
      // Only the first word left is reported; options are set aside first.
      {{"--force", "run", "x"}, "unknown command \"x\" for \"app\"\n\nDid you mean this?\n\tgo\n"},
      {{"-f", "x", "nope", "run"}, "unknown command \"nope\" for \"app\""},
      {{"nope", "--bogus"}, "unknown command \"nope\" for \"app\""},
      // help is never suggested; hidden commands neither.
      {{"hel"}, "unknown command \"hel\" for \"app\""},
      {{"secre"}, "unknown command \"secre\" for \"app\""},
      {{"compleshun"}, "unknown command \"compleshun\" for \"app\""},
      {{"comp"}, "unknown command \"comp\" for \"app\"\n\nDid you mean this?\n\tcompletion\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    cap.Reset();
    EXPECT_EQ(Exec(c.args), 1);
    EXPECT_EQ(cap.err.text(), "Error: " + c.message + "\nRun 'app --help' for usage.\n");
    EXPECT_EQ(cap.out.text(), "");
  }
}

TEST_F(CliTest, ArgumentRulesRefuseWithTheirMessages) {
  struct Rule {
    ArgRule rule;
    std::vector<std::string> args;
    std::string message;  // empty: accepted
  };
  const Rule cases[] = {
      {NoArgs(), {}, ""},
      {NoArgs(), {"a\"b", "c"}, "unknown command \"a\\\"b\" for \"app run\""},
      {ExactArgs(1), {"a"}, ""},
      {ExactArgs(1), {}, "accepts 1 arg(s), received 0"},
      {RangeArgs(2, 3), {"a", "b", "c"}, ""},
      {RangeArgs(2, 3), {"a"}, "accepts between 2 and 3 arg(s), received 1"},
      {RangeArgs(2, 3), {"a", "b", "c", "d"}, "accepts between 2 and 3 arg(s), received 4"},
      {MinimumArgs(1), {"a", "b"}, ""},
      {MinimumArgs(1), {}, "requires at least 1 arg(s), only received 0"},
  };
  for (const Rule& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.message);
    Status st = c.rule(run, c.args);
    EXPECT_EQ(st ? "" : st.error().message(), c.message);
  }
}

TEST_F(CliTest, RunsOnlyTheNearestHookWithTheInvokedCommand) {
  group.persistent_pre_run = Record("group-hook");
  EXPECT_EQ(Exec({"group", "alpha"}), 0);
  EXPECT_EQ(log, "group-hook app group alpha as alpha []\nalpha app group alpha as alpha []\n");
  log.clear();
  EXPECT_EQ(Exec({"go"}), 0);
  EXPECT_EQ(log, "hook app go as go []\ngo app go as go []\n");
}

TEST_F(CliTest, HookAndActionErrorsAreReportedWithUsage) {
  root.persistent_pre_run = [](Context&) -> Status { return Fail("store locked"); };
  EXPECT_EQ(Exec({"go"}), 1);
  EXPECT_EQ(cap.err.text(),
            "Error: store locked\nUsage:\n  app go [flags]\n\nAliases:\n  go, walk\n\n"
            "Flags:\n  -h, --help   help for go\n\n");
  EXPECT_EQ(log, "");

  root.persistent_pre_run = nullptr;
  go.run = [](Context&) -> Status { return Fail("went wrong"); };
  cap.Reset();
  EXPECT_EQ(Exec({"walk"}), 1);
  EXPECT_EQ(cap.err.text(),
            "Error: went wrong\nUsage:\n  app go [flags]\n\nAliases:\n  go, walk\n\n"
            "Flags:\n  -h, --help   help for go\n\n");
}

TEST_F(CliTest, AlreadyReportedFailuresEndQuietlyWithTheirStatus) {
  go.run = [](Context& ctx) -> Status {
    IgnoreError(ctx.io.err.Write("*** gone\n"), "the run fails either way");
    return Fail(Exit(1));
  };
  EXPECT_EQ(Exec({"go"}), 1);
  EXPECT_EQ(cap.err.text(), "*** gone\n");
  EXPECT_EQ(cap.out.text(), "");

  root.persistent_pre_run = [](Context&) -> Status { return Fail(Exit(3)); };
  cap.Reset();
  EXPECT_EQ(Exec({"go"}), 3);
  EXPECT_EQ(cap.err.text(), "");
}

TEST_F(CliTest, ActionsReadTheirOptions) {
  std::string seen;
  run.run = [&seen](Context& ctx) -> Status {
    for (const char* name : {"force", "quiet", "help", "nothing"}) {
      Result<bool> v = ctx.Bool(name);
      seen += std::string(name) + "=" + (v ? (*v ? "1" : "0") : v.error().message()) + ";";
    }
    return {};
  };
  EXPECT_EQ(Exec({"run", "-f", "x"}), 0);
  EXPECT_EQ(seen, "force=1;quiet=1;help=0;nothing=command app run has no option --nothing;");
}

// Every command of a tree with the names of its options, a line each.
std::string Shape(const Command& c) {
  std::string out = c.Path() + ":";
  for (const Option& o : c.options) out += " " + o.name;
  out += "\n";
  for (const Command* child : c.children) out += Shape(*child);
  return out;
}

TEST_F(CliTest, TheTreeHasItsBuiltinsOnceAndRunsLeaveItAlone) {
  const std::string built =
      "app: help\n"
      "app run: force quiet verbose secret help\n"
      "app go: help\n"
      "app group: help\n"
      "app group alpha: help\n"
      "app any: help\n"
      "app secret: help\n"
      "app help: help\n"
      "app __complete: help\n"
      "app completion: help\n"
      "app completion bash: no-descriptions help\n"
      "app completion zsh: no-descriptions help\n"
      "app completion fish: no-descriptions help\n"
      "app completion powershell: no-descriptions help\n";
  EXPECT_EQ(Shape(root), built);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"run", "x"}, {"help", "run"}, {"__complete", "run", ""}, {"completion", "bash"}}) {
    cap.Reset();
    Exec(args);
    EXPECT_EQ(Shape(root), built);
  }
  // The same command line gives the same output again.
  cap.Reset();
  Exec({"-h"});
  const std::string first = cap.out.text();
  cap.Reset();
  Exec({"-h"});
  EXPECT_EQ(cap.out.text(), first);
}

TEST_F(CliTest, AProgramWithoutSubcommandsGetsNoHelpOrCompletionCommand) {
  Command solo{.use = "solo [file]", .short_desc = "One thing", .run = Record("solo")};
  BuiltinCommands solo_builtins;
  solo_builtins.AddTo(solo);
  EXPECT_EQ(Shape(solo), "solo: help\nsolo __complete: help\n");
  EXPECT_EQ(Execute(solo, {"help", "completion"}, cap.io), 0);
  EXPECT_EQ(log, "solo solo as solo [help,completion]\n");
  cap.Reset();
  EXPECT_EQ(Execute(solo, {"-h"}, cap.io), 0);
  EXPECT_EQ(cap.out.text(),
            "One thing\n\nUsage:\n  solo [file] [flags]\n\nFlags:\n  -h, --help   help for solo\n");
}

TEST_F(CliTest, HelpCommandReportsUnknownTopicsOnStandardError) {
  const ErrorCase cases[] = {
      {{"help", "nope"}, "Unknown help topic [`nope`]\n"},
      {{"help", "nope", "run"}, "Unknown help topic [`nope` `run`]\n"},
      {{"help", "a`b", "c\x01"}, "Unknown help topic [\"a`b\" \"c\\x01\"]\n"},
      {{"help", "tab\there"}, "Unknown help topic [`tab\there`]\n"},
  };
  // The root's usage, without a Flags section: the root was not invoked.
  const std::string root_usage =
      "Usage:\n  app [command]\n\nAvailable Commands:\n"
      "  any         Takes anything\n"
      "  completion  Generate the autocompletion script for the specified shell\n"
      "  go          Go somewhere\n"
      "  group       A group\n"
      "  help        Help about any command\n"
      "  run         Run one thing\n"
      "\nUse \"app [command] --help\" for more information about a command.\n";
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    cap.Reset();
    EXPECT_EQ(Exec(c.args), 0);
    EXPECT_EQ(cap.err.text(), c.message + root_usage);
    EXPECT_EQ(cap.out.text(), "");
  }
  cap.Reset();
  EXPECT_EQ(Exec({"help", "help"}), 0);
  EXPECT_EQ(cap.out.text(),
            "Help provides help for any command in the application.\n"
            "Simply type app help [path to command] for full details.\n\n"
            "Usage:\n  app help [command] [flags]\n\nFlags:\n  -h, --help   help for help\n");
  cap.Reset();
  EXPECT_EQ(Exec({"help", "--bogus"}), 1);
  EXPECT_EQ(cap.err.text(),
            "Error: unknown flag: --bogus\nUsage:\n  app help [command] [flags]\n\n"
            "Flags:\n  -h, --help   help for help\n\n");
}

// Help, usage and answers that cannot be written end the run with status 1
// and the reason on standard error, as a result would.
TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
  const std::vector<std::string> runs[] = {
      {},        {"-h"},         {"--help"},          {"help"}, {"help", "run"}, {"run", "--help"},
      {"group"}, {"completion"}, {"__complete", "r"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    cap.Reset();
    cap.out.FailWith(Error::New("could not write to standard output: disk full"));
    EXPECT_EQ(Exec(args), 1);
    EXPECT_EQ(cap.err.text(), "*** could not write to standard output: disk full\n");
  }
  // The unknown-topic text goes to standard error; when that cannot be
  // written either, the status alone is left to say so.
  cap.Reset();
  EXPECT_EQ(Exec({"help", "nothing"}), 0);
  cap.err.FailWith(Error::New("could not write to standard error: disk full"));
  EXPECT_EQ(Exec({"help", "nothing"}), 1);
}

// A completion script that cannot be written is an error of its command:
// the reason, its usage and an empty line.
TEST_F(CliTest, ScriptThatCannotBeWrittenIsAnErrorOfItsCommand) {
  const std::string flags =
      "Flags:\n"
      "  -h, --help              help for {}\n"
      "      --no-descriptions   disable completion descriptions\n\n";
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    const std::string name = shell;
    const std::string use =
        name == "bash" ? "app completion bash" : "app completion " + name + " [flags]";
    cap.Reset();
    cap.out.FailWith(Error::New("could not write to standard output: disk full"));
    EXPECT_EQ(Exec({"completion", shell, "--no-descriptions"}), 1);
    std::string want_flags = flags;
    want_flags.replace(want_flags.find("{}"), 2, name);
    EXPECT_EQ(cap.err.text(), "Error: could not write to standard output: disk full\nUsage:\n  " +
                                  use + "\n\n" + want_flags);
  }
}

// With nothing writable, every failure still ends with its status.
TEST_F(CliTest, FailuresKeepTheirStatusWhenNothingCanBeWritten) {
  const std::vector<std::string> runs[] = {
      {"nosuch"}, {"run"}, {"run", "x", "--bogus"}, {"help"}, {"completion", "fish"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    cap.Reset();
    cap.out.FailWith(Error::New("could not write to standard output: disk full"));
    cap.err.FailWith(Error::New("could not write to standard error: disk full"));
    EXPECT_EQ(Exec(args), 1);
  }
}

TEST_F(CliTest, CompletionScriptsGoToStandardOutput) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    cap.Reset();
    EXPECT_EQ(Exec({"completion", shell}), 0);
    EXPECT_NE(cap.out.text(), "");
    EXPECT_EQ(cap.err.text(), "");
    EXPECT_EQ(log, "hook app completion " + std::string(shell) + " as " + shell + " []\n");
    log.clear();
  }
  cap.Reset();
  EXPECT_EQ(Exec({"completion", "bash", "extra"}), 1);
  EXPECT_EQ(cap.err.text(),
            "Error: unknown command \"extra\" for \"app completion bash\"\n"
            "Usage:\n  app completion bash\n\nFlags:\n"
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n\n");
}

}  // namespace
}  // namespace quorvel::cli

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/complete.h"
#include "cli/strings.h"
#include "unit/cli_fixture.h"

namespace quorvel::cli {
namespace {

using CompleteTest = AppTree;

constexpr char kEnded4[] = "Completion ended with directive: NoFileComp\n";

struct Case {
  std::vector<std::string> words;  // after the request command's name
  std::string out;
  std::string err = kEnded4;
};

TEST_F(CompleteTest, AnswersWithCommandsOptionsAndADirective) {
  const std::string kRootCommands =
      "any\tTakes anything\n"
      "completion\tGenerate the autocompletion script for the specified shell\n"
      "go\tGo somewhere\n"
      "group\tA group\n"
      "help\tHelp about any command\n"
      "run\tRun one thing\n";
  const std::string kRunOptions =
      "--force\tForce it\n-f\tForce it\n--help\thelp for run\n-h\thelp for run\n"
      "--quiet\tSay less\n-q\tSay less\n--verbose\tSay more\n";
  const Case cases[] = {
      {{""}, kRootCommands + ":4\n"},
      {{"g"}, "go\tGo somewhere\ngroup\tA group\n:4\n"},
      {{"walk", ""}, ":4\n"},
      {{"group", ""}, "alpha\tFirst\n:4\n"},
      {{"completion", ""},
       "bash\tGenerate the autocompletion script for bash\n"
       "fish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\n"
       "zsh\tGenerate the autocompletion script for zsh\n:4\n"},
      {{"run", "-"}, kRunOptions + ":4\n"},
      {{"run", "x", "--"},
       "--force\tForce it\n--help\thelp for run\n--quiet\tSay less\n"
       "--verbose\tSay more\n:4\n"},
      {{"run", "--f"}, "--force\tForce it\n:4\n"},
      {{"run", "-f"}, "-f\tForce it\n:4\n"},
      // Options already given are not offered again.
      {{"run", "-f", "--quiet=false", "-"},
       "--help\thelp for run\n-h\thelp for run\n"
       "--verbose\tSay more\n:4\n"},
      {{"completion", "bash", "--"},
       "--help\thelp for bash\n--no-descriptions\tdisable completion descriptions\n:4\n"},
      // Positional arguments get no candidates, nor words after "--" or "=".
      {{"run", ""}, ":4\n"},
      {{"run", "x", ""}, ":4\n"},
      {{"run", "--", "-"}, ":4\n"},
      {{"run", "--force="}, ":4\n"},
      {{"run", "-h", ""}, ":4\n"},
      // The help command offers command names as a command line would.
      {{"help", ""}, kRootCommands + ":4\n"},
      {{"help", "gr"}, "group\tA group\n:4\n"},
      {{"help", "group", ""}, "alpha\tFirst\n:4\n"},
      {{"help", "nope", ""}, ":4\n"},
      // Words that cannot be understood.
      {{"nope", ""},
       ":1\n",
       "[Error] unknown command \"nope\" for \"app\"\nCompletion ended with directive: Error\n"},
      {{"__complete", ""},
       ":1\n",
       "[Error] unknown command \"__complete\" for \"app\"\n"
       "Completion ended with directive: Error\n"},
      {{"run", "--bogus", ""},
       ":1\n",
       "[Error] unknown flag: --bogus\nCompletion ended with directive: Error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    cap.Reset();
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(Exec(args), 0);
    EXPECT_EQ(cap.out.text(), c.out);
    EXPECT_EQ(cap.err.text(), c.err);
  }
}

TEST_F(CompleteTest, GivesOneTrimmedLinePerCandidate) {
  alpha.short_desc = "  First  \nsecond line";
  EXPECT_EQ(Exec({"__complete", "group", ""}), 0);
  EXPECT_EQ(cap.out.text(), "alpha\tFirst\n:4\n");
}

TEST_F(CompleteTest, LeavesOutDescriptionsWhenAsked) {
  const std::string bare = "go\ngroup\n:4\n";
  EXPECT_EQ(Exec({"__completeNoDesc", "g"}), 0);
  EXPECT_EQ(cap.out.text(), bare);
  for (const char* off : {"0", "false", "F"}) {
    cap.Reset();
    cap.env.Set("APP_COMPLETION_DESCRIPTIONS", off);
    EXPECT_EQ(Exec({"__complete", "g"}), 0);
    EXPECT_EQ(cap.out.text(), bare);
  }
  for (const char* on : {"1", "true", "", "no"}) {
    cap.Reset();
    cap.env.Set("APP_COMPLETION_DESCRIPTIONS", on);
    EXPECT_EQ(Exec({"__complete", "g"}), 0);
    EXPECT_EQ(cap.out.text(), "go\tGo somewhere\ngroup\tA group\n:4\n");
  }
}

TEST_F(CompleteTest, TheRequestCommandRunsTheHookAndChecksItsArguments) {
  EXPECT_EQ(Exec({"__complete", ""}), 0);
  EXPECT_EQ(log, "hook app __complete as __complete []\n");
  cap.Reset();
  EXPECT_EQ(Exec({"__complete"}), 1);
  EXPECT_EQ(
      cap.err.text(),
      "Error: requires at least 1 arg(s), only received 0\n"
      "Usage:\n  app __complete [command-line]\n\nAliases:\n  __complete, __completeNoDesc\n\n"
      "Flags:\n  -h, --help   help for __complete\n\n");
  // Its words are not options of its own.
  cap.Reset();
  EXPECT_EQ(Exec({"__complete", "--help"}), 0);
  EXPECT_EQ(cap.out.text(), "--help\thelp for app\n:4\n");
  // It exists only while it is the command invoked.
  cap.Reset();
  EXPECT_EQ(Exec({"help", "__complete"}), 0);
  EXPECT_TRUE(cap.err.text().starts_with("Unknown help topic [`__complete`]\n")) << cap.err.text();
}

TEST_F(CompleteTest, AppendsDebugLinesWhenAsked) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvel-complete-debug-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".log");
  { std::ofstream(path) << "before\n"; }
  cap.env.Set("BASH_COMP_DEBUG_FILE", path.string());
  EXPECT_EQ(Exec({"__complete", "run", "-"}), 0);
  std::stringstream written;
  written << std::ifstream(path).rdbuf();
  std::filesystem::remove(path);
  EXPECT_EQ(written.str(),
            "before\n"
            "[Debug] __complete [`run`], completing \"-\"\n"
            "[Debug] 7 candidate(s), directive 4 (NoFileComp)\n");
}

TEST(CompletionDirective, NamesTheBitsSet) {
  EXPECT_EQ(DirectiveNames(0), "Default");
  EXPECT_EQ(DirectiveNames(1), "Error");
  EXPECT_EQ(DirectiveNames(4), "NoFileComp");
  EXPECT_EQ(DirectiveNames(7), "Error, NoSpace, NoFileComp");
}

TEST(CompletionSetting, IsNamedFromTheProgram) {
  EXPECT_EQ(SettingVariable("quorvel", "COMPLETION_DESCRIPTIONS"),
            "QUORVEL_COMPLETION_DESCRIPTIONS");
  EXPECT_EQ(SettingVariable("my-tool.v2", "X"), "MY_TOOL_V2_X");
  EXPECT_EQ(SettingVariable("t\xC3\xB6ol", "X"), "T_OL_X");
}

}  // namespace
}  // namespace quorvel::cli

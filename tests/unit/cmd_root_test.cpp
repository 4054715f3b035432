#include <gtest/gtest.h>

#include <algorithm>

#include "backend/backend.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_io.h"
#include "unit/program_texts.h"

namespace quorvel::cmd {
namespace {

using namespace program_texts;

struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST(ProgramTree, PrintsTheDocumentedTexts) {
  const Case cases[] = {
      {{}, kRootHelp, "", 0},
      {{"-h"}, kRootHelp, "", 0},
      {{"--help"}, kRootHelp, "", 0},
      {{"help"}, kRootHelp, "", 0},
      {{"--help", "set"}, kRootHelp, "", 0},
      {{"set", "--help"}, kSetHelp, "", 0},
      {{"help", "set"}, kSetHelp, "", 0},
      {{"set", "-hy"}, kSetHelp, "", 0},
      {{"login", "--help"}, "Retrieve the account/username for a service\n\n" + kLoginUsage, "", 0},
      {{"help", "client_secret"}, kPasswordHelp, "", 0},
      {{"password", "-h"}, kPasswordHelp, "", 0},
      {{"completion"}, kCompletionHelp, "", 0},
      {{"completion", "anything"}, kCompletionHelp, "", 0},
      {{"help", "foo"}, "", "Unknown help topic [`foo`]\n" + kRootUsageStart + kRootUsageEnd, 0},
      {{"logn"},
       "",
       ErrorWithHelpHint(
           "unknown command \"logn\" for \"quorvel\"\n\nDid you mean this?\n\tlogin\n"),
       1},
      {{"LIST"},
       "",
       ErrorWithHelpHint(
           "unknown command \"LIST\" for \"quorvel\"\n\nDid you mean this?\n\tlist\n"),
       1},
      {{"foo"}, "", ErrorWithHelpHint("unknown command \"foo\" for \"quorvel\""), 1},
      {{"list", "extra"},
       "",
       ErrorWithUsage("unknown command \"extra\" for \"quorvel list\"", kListUsage),
       1},
      {{"login"}, "", ErrorWithUsage("accepts 1 arg(s), received 0", kLoginUsage), 1},
      {{"set", "a"},
       "",
       ErrorWithUsage("accepts between 2 and 3 arg(s), received 1", kSetUsage),
       1},
      {{"set", "a", "b", "c", "d"},
       "",
       ErrorWithUsage("accepts between 2 and 3 arg(s), received 4", kSetUsage),
       1},
      {{"set", "--bogus", "a", "b"}, "", ErrorWithUsage("unknown flag: --bogus", kSetUsage), 1},
      {{"set", "-x", "a", "b"},
       "",
       ErrorWithUsage("unknown shorthand flag: 'x' in -x", kSetUsage),
       1},
      {{"set", "-yx", "a", "b"},
       "",
       ErrorWithUsage("unknown shorthand flag: 'x' in -x", kSetUsage),
       1},
      {{"set", "a", "-pw"}, "", ErrorWithUsage("unknown shorthand flag: 'p' in -pw", kSetUsage), 1},
      {{"set", "--yes=maybe", "a", "b"},
       "",
       ErrorWithUsage("invalid argument \"maybe\" for \"-y, --yes\" flag: "
                      "strconv.ParseBool: parsing \"maybe\": invalid syntax",
                      kSetUsage),
       1},
      {{"set", "---x", "a", "b"}, "", ErrorWithUsage("bad flag syntax: ---x", kSetUsage), 1},
      {{"set", "--=x", "a", "b"}, "", ErrorWithUsage("bad flag syntax: --=x", kSetUsage), 1},
      {{"-hy"}, "", ErrorWithUsage("unknown shorthand flag: 'y' in -y", kRootUsage), 1},
      {{"__complete", "l"},
       "list\tList the service names of all secrets in the backend\n"
       "login\tRetrieve the account/username for a service\n:4\n",
       "Completion ended with directive: NoFileComp\n",
       0},
  };
  fakes::FakeStore store;
  const fakes::UseFakeBackend use(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Commands tree;
    platform::FakeIo cap;
    EXPECT_EQ(cli::Execute(tree.rootCmd, c.args, cap.io), c.status);
    EXPECT_EQ(cap.out.text(), c.out);
    EXPECT_EQ(cap.err.text(), c.err);
  }
}

TEST(ProgramTree, TheBashScriptUsageLineHasNoFlags) {
  Commands tree;
  platform::FakeIo cap;
  EXPECT_EQ(cli::Execute(tree.rootCmd, {"completion", "bash", "--help"}, cap.io), 0);
  EXPECT_TRUE(
      cap.out.text().ends_with("\nUsage:\n  quorvel completion bash\n\nFlags:\n"
                               "  -h, --help              help for bash\n"
                               "      --no-descriptions   disable completion descriptions\n"))
      << cap.out.text();
}

// Replaces the hook and the actions with recorders.
class ProgramRun : public ::testing::Test {
 protected:
  ProgramRun() {
    tree.rootCmd.persistent_pre_run = [this](cli::Context& ctx) -> Status {
      log += "hook " + ctx.command.Path() + ";";
      return {};
    };
    for (cli::Command* c : tree.OwnCommands()) {
      c->run = [this](cli::Context& ctx) -> Status {
        log += ctx.command.Name() + " [";
        for (std::size_t i = 0; i < ctx.args.size(); ++i) log += (i ? "," : "") + ctx.args[i];
        log += "]";
        if (Result<bool> yes = ctx.Bool("yes"); yes && *yes) log += " yes";
        return {};
      };
    }
  }

  int Exec(const std::vector<std::string>& args) {
    log.clear();
    cap.Reset();
    return cli::Execute(tree.rootCmd, args, cap.io);
  }

  Commands tree;
  platform::FakeIo cap;
  std::string log;
};

TEST_F(ProgramRun, HookRunsAfterTheArgumentRuleAndBeforeTheAction) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"username", "svc"}, "hook quorvel login;login [svc]"},
      {{"client_id", "svc"}, "hook quorvel login;login [svc]"},
      {{"client_secret", "svc"}, "hook quorvel password;password [svc]"},
      {{"set", "-y", "svc", "pw"}, "hook quorvel set;set [svc,pw] yes"},
      {{"set", "svc", "acct", "pw", "--yes"}, "hook quorvel set;set [svc,acct,pw] yes"},
      {{"set", "svc", "--", "-pw"}, "hook quorvel set;set [svc,-pw]"},
      {{"set", "svc", "--yes=false", "pw"}, "hook quorvel set;set [svc,pw]"},
      {{"delete", "svc"}, "hook quorvel delete;delete [svc]"},
      {{"list"}, "hook quorvel list;list []"},
      {{"edit"}, "hook quorvel edit;edit []"},
      {{"version"}, "hook quorvel version;version []"},
      {{"help", "list"}, "hook quorvel help;"},
      {{"completion", "bash"}, "hook quorvel completion bash;"},
      {{"__complete", ""}, "hook quorvel __complete;"},
      // Refused before the hook, or help instead of the action.
      {{"login"}, ""},
      {{"list", "x"}, ""},
      {{"set", "--help", "a", "b"}, ""},
      {{"completion"}, ""},
      {{}, ""},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Exec(args);
    EXPECT_EQ(log, want);
  }
}

TEST_F(ProgramRun, HookErrorsAreReportedWithTheUsageOfTheInvokedCommand) {
  tree.rootCmd.persistent_pre_run = [](cli::Context&) -> Status {
    return Fail("QUORVEL_BACKEND=\"foo\" is not a recognised backend");
  };
  EXPECT_EQ(Exec({"list"}), 1);
  EXPECT_EQ(cap.err.text(),
            ErrorWithUsage("QUORVEL_BACKEND=\"foo\" is not a recognised backend", kListUsage));
  EXPECT_EQ(log, "");
}

TEST_F(ProgramRun, AbortPrintsOnlyItsLineAndEndsWithStatusOne) {
  tree.loginCmd.run = [](cli::Context& ctx) -> Status {
    return Fail(cli::Abort(ctx.io, backend::NotFound("example-service")));
  };
  EXPECT_EQ(Exec({"login", "example-service"}), 1);
  EXPECT_EQ(cap.err.text(), "*** did not find credentials for 'example-service'\n");
  EXPECT_EQ(cap.out.text(), "");
}

// Every command of the tree at `c`, itself first.
std::vector<const cli::Command*> Nodes(const cli::Command& c) {
  std::vector<const cli::Command*> nodes = {&c};
  for (const cli::Command* child : c.children) {
    const std::vector<const cli::Command*> below = Nodes(*child);
    nodes.insert(nodes.end(), below.begin(), below.end());
  }
  return nodes;
}

// Tests change their own tree; no node, and so no change, may be shared.
TEST(ProgramTree, EachTreeIsIndependent) {
  Commands a;
  Commands other;
  const std::vector<const cli::Command*> mine = Nodes(a.rootCmd);
  for (const cli::Command* node : Nodes(other.rootCmd)) {
    SCOPED_TRACE(node->Path());
    EXPECT_EQ(std::count(mine.begin(), mine.end(), node), 0);
    const cli::Command* top = node;
    while (top->parent != nullptr) top = top->parent;
    EXPECT_EQ(top, &other.rootCmd);
  }
  for (const cli::Command* own : other.OwnCommands()) EXPECT_EQ(own->parent, &other.rootCmd);
  a.setCmd.options.clear();
  EXPECT_EQ(other.setCmd.options.size(), 2u);  // --yes, --help
}

}  // namespace
}  // namespace quorvel::cmd

// The store commands and the backend check before them, on a store in memory.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "cmd/set.h"
#include "cmd/version.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_io.h"
#include "unit/program_texts.h"

namespace quorvel::cmd {
namespace {

using fakes::Credential;
using program_texts::ErrorWithUsage;
using program_texts::kListUsage;
using program_texts::kOverwritePrompt;
using program_texts::kSetUsage;
using program_texts::kUnconfirmedOverwrite;

const std::string kDenied = "failed to read credential for 'svc': Access is denied.";
const std::string kWriteFailed = "failed to add credential for 'svc': The parameter is incorrect.";
const std::string kPipeClosed = "could not write to standard output: The pipe has been ended.";

// The program's tree with its real hook and actions, on a fake store.
class StoreCommands : public ::testing::Test {
 protected:
  int Exec(const std::vector<std::string>& args, const std::string& input = "") {
    io.Reset();
    io.in.SetInput(input);
    store.calls.clear();
    return cli::Execute(tree.rootCmd, args, io.io);
  }

  fakes::FakeStore store;
  const fakes::UseFakeBackend use{store};
  Commands tree;
  platform::FakeIo io;
};

using Calls = std::vector<std::string>;

TEST_F(StoreCommands, OnlyHelpVersionAndCompletionGoWithoutABackend) {
  const std::vector<std::string> without[] = {
      {"version"},
      {"help"},
      {"help", "list"},
      {"completion", "bash"},
      {"completion", "zsh", "--no-descriptions"},
      {"completion", "fish"},
      {"completion", "powershell"},
      {"list", "--help"},
      {"set", "-h"},
  };
  for (const auto& args : without) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(Exec(args), 0);
    EXPECT_EQ(store.calls, Calls{});
    EXPECT_EQ(b, nullptr);
  }
  const std::vector<std::string> with[] = {
      {"list"},        {"edit"},          {"login", "svc"},  {"username", "svc"},
      {"delete", "x"}, {"password", "x"}, {"set", "a", "b"}, {"__complete", "l"},
  };
  for (const auto& args : with) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Exec(args);
    ASSERT_GE(store.calls.size(), 2u);
    EXPECT_EQ(store.calls[0], "select");
    EXPECT_EQ(store.calls[1], "IsAvailable");
    EXPECT_NE(b, nullptr);
  }
}

TEST_F(StoreCommands, ARefusedOrUnavailableBackendIsReportedWithTheUsage) {
  store.available_error = backend::Unavailable("Windows Credential Manager unavailable: gone");
  EXPECT_EQ(Exec({"list"}), 1);
  EXPECT_EQ(io.err.text(),
            ErrorWithUsage("Windows Credential Manager unavailable: gone", kListUsage));
  EXPECT_EQ(io.out.text(), "");
  EXPECT_EQ(store.calls, (Calls{"select", "IsAvailable"}));

  const std::string refusal =
      R"(QUORVEL_BACKEND="foo" is not a recognised backend; valid values here are: x)";
  backendSelector = [&](platform::Io&) -> Result<std::unique_ptr<backend::Backend>> {
    return Fail(refusal);
  };
  EXPECT_EQ(Exec({"set", "svc", "pw"}), 1);
  EXPECT_EQ(io.err.text(), ErrorWithUsage(refusal, kSetUsage));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(Exec({"version"}), 0);
  EXPECT_EQ(io.out.text(), resolveVersion() + "\n");
}

struct LookupCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST_F(StoreCommands, LookupsListDeleteAndEdit) {
  const LookupCase cases[] = {
      {{"login", "svc"}, "alice", "", 0},
      {{"username", "svc"}, "alice", "", 0},
      {{"client_id", "svc"}, "alice", "", 0},
      {{"login", "bare"}, "", "", 0},
      {{"password", "svc"}, "s3cret ✓", "", 0},
      {{"client_secret", "svc"}, "s3cret ✓", "", 0},
      {{"password", "bare"}, "", "", 0},
      {{"login", "nope"}, "", "*** did not find credentials for 'nope'\n", 1},
      {{"password", "nope"}, "", "*** did not find credentials for 'nope'\n", 1},
      {{"delete", "nope"}, "", "*** did not find credentials for 'nope'\n", 1},
      {{"list"}, "bare\nsvc\n", "", 0},
      {{"edit"}, "", "", 0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    store.credentials = {{"svc", {"alice", "s3cret ✓"}}, {"bare", {"", ""}}};
    store.listed = {"bare", "svc"};
    EXPECT_EQ(Exec(c.args), c.status);
    EXPECT_EQ(io.out.text(), c.out);
    EXPECT_EQ(io.err.text(), c.err);
  }
  store.listed = std::vector<std::string>{};
  EXPECT_EQ(Exec({"list"}), 0);
  EXPECT_EQ(io.out.text(), "");

  EXPECT_EQ(Exec({"delete", "svc"}), 0);
  EXPECT_EQ(io.out.text() + io.err.text(), "");
  EXPECT_EQ(store.credentials.count("svc"), 0u);
  EXPECT_EQ(store.calls, (Calls{"select", "IsAvailable", "Delete svc"}));
}

TEST_F(StoreCommands, StoreFailuresEndTheRunWithTheirMessageAlone) {
  const std::string unavailable = "failed to enumerate credentials: Access is denied.";
  const std::string no_window = R"(exec: "control.exe": executable file not found in %PATH%)";
  store.read_password_error = backend::Unavailable(kDenied);
  store.read_account_error = backend::Unavailable(kDenied);
  store.delete_error = backend::Unavailable(kDenied);
  store.list_error = backend::Unavailable(unavailable);
  store.edit_error = Error::New(no_window);
  const LookupCase cases[] = {
      {{"login", "svc"}, "", "*** " + kDenied + "\n", 1},
      {{"password", "svc"}, "", "*** " + kDenied + "\n", 1},
      {{"delete", "svc"}, "", "*** " + kDenied + "\n", 1},
      {{"list"}, "", "*** " + unavailable + "\n", 1},
      {{"edit"}, "", "*** " + no_window + "\n", 1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Exec(c.args), c.status);
    EXPECT_EQ(io.out.text(), c.out);
    EXPECT_EQ(io.err.text(), c.err);
  }
}

TEST_F(StoreCommands, AResultThatCannotBeWrittenIsAFailure) {
  store.credentials = {{"svc", {"alice", "pw"}}};
  store.listed = {"svc"};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"login", "svc"}, {"password", "svc"}, {"list"}, {"version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    io.Reset();
    io.out.FailWith(Error::New(kPipeClosed));
    store.calls.clear();
    EXPECT_EQ(cli::Execute(tree.rootCmd, args, io.io), 1);
    EXPECT_EQ(io.err.text(), "*** " + kPipeClosed + "\n");
  }
}

TEST(ClassifySetTarget, NotFoundAnywhereInTheChainIsAbsentAnyOtherErrorIndeterminate) {
  const Error not_found = backend::NotFound("svc");
  const std::pair<std::optional<Error>, SetTarget> cases[] = {
      {std::nullopt, SetTarget::exists},
      {not_found, SetTarget::absent},
      {Error::WithCause("outer", not_found), SetTarget::absent},
      {backend::Unavailable(kDenied), SetTarget::indeterminate},
      {Error::New("did not find credentials for 'svc'"), SetTarget::indeterminate},
  };
  for (const auto& [probe, want] : cases) {
    EXPECT_EQ(classifySetTarget(probe), want) << (probe ? probe->message() : "no error");
  }
}

// The answer arrives in pieces of any size: a white-space character may be cut
// between two, and any number of blanks may stand around the word.
TEST(OverwriteAnswer, IsYesForYOrYesWithWhiteSpaceAroundHoweverItArrives) {
  const std::string blanks(3 * platform::LineReader::kBufferSize, ' ');
  const std::pair<std::string, bool> answers[] = {
      {"y\n", true},
      {"Yes\r\n", true},
      {"y", true},
      {"\t yEs \u3000\u00a0\u2028\n", true},
      {"\u3000Y\u3000", true},
      {blanks + "y" + blanks + "\n", true},
      {"", false},
      {"\n", false},
      {"ye\n", false},
      {"yess\n", false},
      {"y es\n", false},
      {"yes yes\n", false},
      {"yes\u3000x\n", false},
      {"yes" + blanks + "x\n", false},
      {blanks + "no\n", false},
      // Cut short, a white-space character is no white space.
      {"\xe3\x80y\n", false},
      {std::string("y\0\n", 3), false},
  };
  for (const auto& [answer, yes] : answers) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{4096}, answer.size()}) {
      SCOPED_TRACE(::testing::PrintToString(answer.substr(0, 40)) + " in pieces of " +
                   std::to_string(piece));
      OverwriteAnswer a;
      for (std::size_t at = 0; at < answer.size(); at += piece) a.Feed(answer.substr(at, piece));
      EXPECT_EQ(a.Yes(), yes);
    }
  }
}

struct SetCase {
  std::string name;
  std::vector<std::string> args;
  std::string input;  // standard input; empty: at its end at once
  std::string err;
  int status;
  Credential after;  // the credential of "svc" afterwards
  Calls calls;       // store calls after the selection and check
};

const Credential kOld{"old-account", "old-pw"};
const Credential kNew{"acct", "new-pw"};
// The probe reads the account: whether there is a credential, no password.
const Calls kProbe = {"GetUsername svc"};
// No removal of its own: the write replaces the old credential.
const Calls kReplace = {"GetUsername svc", "Add svc acct new-pw"};

TEST_F(StoreCommands, SetOnAnExistingCredentialAsksUnlessToldYes) {
  const std::string stored = "stored 'svc' (account: acct)\n";
  const SetCase cases[] = {
      {"-y", {"set", "-y", "svc", "acct", "new-pw"}, "", stored, 0, kNew, kReplace},
      {"--yes after", {"set", "svc", "acct", "new-pw", "--yes"}, "", stored, 0, kNew, kReplace},
      {"-y between", {"set", "svc", "-y", "acct", "new-pw"}, "", stored, 0, kNew, kReplace},
      {"Y", {"set", "svc", "acct", "new-pw"}, "Y\n", kOverwritePrompt + stored, 0, kNew, kReplace},
      {"y at end of input",
       {"set", "svc", "acct", "new-pw"},
       "y",
       kOverwritePrompt + stored,
       0,
       kNew,
       kReplace},
      {" yes ",
       {"set", "svc", "acct", "new-pw"},
       " yes \n",
       kOverwritePrompt + stored,
       0,
       kNew,
       kReplace},
      {"YES CR LF",
       {"set", "svc", "acct", "new-pw"},
       "YES\r\n",
       kOverwritePrompt + stored,
       0,
       kNew,
       kReplace},
      {"yes with no-break space",
       {"set", "svc", "acct", "new-pw"},
       "\tyes\u00a0\n",
       kOverwritePrompt + stored,
       0,
       kNew,
       kReplace},
      {"only the first line counts",
       {"set", "svc", "acct", "new-pw"},
       "no\ny\n",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
      {"ye",
       {"set", "svc", "acct", "new-pw"},
       "ye\n",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
      {"no",
       {"set", "svc", "acct", "new-pw"},
       "no\n",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
      {"empty line",
       {"set", "svc", "acct", "new-pw"},
       "\n",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
      {"end of input",
       {"set", "svc", "acct", "new-pw"},
       "",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
      {"yes yes",
       {"set", "svc", "acct", "new-pw"},
       "yes yes\n",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
      {"--yes=false asks",
       {"set", "--yes=false", "svc", "acct", "new-pw"},
       "n\n",
       kOverwritePrompt + "aborted\n",
       0,
       kOld,
       kProbe},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    store.credentials = {{"svc", kOld}};
    EXPECT_EQ(Exec(c.args, c.input), c.status);
    EXPECT_EQ(io.out.text(), "");
    EXPECT_EQ(io.err.text(), c.err);
    EXPECT_EQ(store.credentials["svc"], c.after);
    Calls want = {"select", "IsAvailable"};
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(store.calls, want);
  }
}

TEST_F(StoreCommands, AnInterruptedQuestionEndsTheRunAndChangesNothing) {
  // What was typed before Ctrl+C is no answer either.
  for (const std::string typed : {"", "y"}) {
    SCOPED_TRACE(typed);
    store.credentials = {{"svc", kOld}};
    io.Reset();
    io.in.SetInputThenInterrupt(typed);
    store.calls.clear();
    EXPECT_EQ(cli::Execute(tree.rootCmd, {"set", "svc", "acct", "new-pw"}, io.io),
              platform::kInterruptedStatus);
    EXPECT_EQ(io.out.text(), "");
    EXPECT_EQ(io.err.text(), kOverwritePrompt + "\n");
    EXPECT_EQ(store.credentials["svc"], kOld);
    Calls want = {"select", "IsAvailable"};
    want.insert(want.end(), kProbe.begin(), kProbe.end());
    EXPECT_EQ(store.calls, want);
  }
}

TEST_F(StoreCommands, SetOnANewServiceWritesWithoutAsking) {
  EXPECT_EQ(Exec({"set", "svc", "acct", "new-pw"}, "n\n"), 0);
  EXPECT_EQ(io.err.text(), "stored 'svc' (account: acct)\n");
  EXPECT_EQ(store.calls,
            (Calls{"select", "IsAvailable", "GetUsername svc", "Add svc acct new-pw"}));

  // Two words: the account is the service name; a password may start with "-" after "--".
  EXPECT_EQ(Exec({"set", "example-service", "--", "-s3cret"}), 0);
  EXPECT_EQ(io.out.text(), "");
  EXPECT_EQ(io.err.text(), "stored 'example-service' (account: example-service)\n");
  EXPECT_EQ(store.credentials["example-service"], (Credential{"example-service", "-s3cret"}));
}

TEST_F(StoreCommands, SetRefusesWhatTheStoreCannotHoldBeforeItReadsOrAsks) {
  store.credentials = {{"svc", kOld}};
  store.limits_error = Error::New("the password for 'svc' is too long");
  EXPECT_EQ(Exec({"set", "svc", "acct", "new-pw"}, "y\n"), 1);
  EXPECT_EQ(io.out.text(), "");
  EXPECT_EQ(io.err.text(), "*** the password for 'svc' is too long\n");
  EXPECT_EQ(store.calls, (Calls{"select", "IsAvailable"}));
  EXPECT_EQ(store.credentials["svc"], kOld);
}

TEST_F(StoreCommands, SetRefusesWhenItCannotTellWhetherTheCredentialExists) {
  store.credentials = {{"svc", kOld}};
  store.read_account_error = backend::Unavailable(kDenied);
  EXPECT_EQ(Exec({"set", "-y", "svc", "acct", "new-pw"}, "y\n"), 1);
  EXPECT_EQ(io.out.text(), "");
  EXPECT_EQ(io.err.text(), ErrorWithUsage(kUnconfirmedOverwrite + kDenied, kSetUsage));
  EXPECT_EQ(store.credentials["svc"], kOld);
  EXPECT_EQ(store.calls, (Calls{"select", "IsAvailable", "GetUsername svc"}));
}

// A store that removes the older credentials after writing the new one: when
// that removal fails, the new one is stored all the same.
TEST_F(StoreCommands, SetSucceedsWithAWarningWhenOlderCredentialsStay) {
  const std::string busy = "failed to delete credential for 'svc': busy";
  store.credentials = {{"svc", kOld}};
  store.old_not_removed = Error::New(busy);
  EXPECT_EQ(Exec({"set", "--yes", "svc", "acct", "new-pw"}), 0);
  EXPECT_EQ(io.out.text(), "");
  EXPECT_EQ(io.err.text(), "warning: could not remove old credential: " + busy +
                               "\nstored 'svc' (account: acct)\n");
  EXPECT_EQ(store.credentials["svc"], kNew);
}

// A write that fails leaves what was there, a new service or a replacement:
// nothing was removed before it, and nothing is written back after it.
TEST_F(StoreCommands, AFailedWriteEndsTheRunAndLeavesWhatWasThere) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
    std::map<std::string, Credential> before;
  } cases[] = {
      {{"set", "svc", "acct", "new-pw"}, "", "*** " + kWriteFailed + "\n", {}},
      {{"set", "svc", "acct", "new-pw"},
       "y\n",
       kOverwritePrompt + "*** " + kWriteFailed + "\n",
       {{"svc", kOld}}},
      {{"set", "-y", "svc", "acct", "new-pw"}, "", "*** " + kWriteFailed + "\n", {{"svc", kOld}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.input);
    store.credentials = c.before;
    store.add_results = {Error::New(kWriteFailed)};
    EXPECT_EQ(Exec(c.args, c.input), 1);
    EXPECT_EQ(io.out.text(), "");
    EXPECT_EQ(io.err.text(), c.err);
    EXPECT_EQ(store.credentials, c.before);
    EXPECT_EQ(store.calls,
              (Calls{"select", "IsAvailable", "GetUsername svc", "Add svc acct new-pw"}));
  }
}

// The password that main hides from the process list: the word that a run
// would take as set's password, found as the run finds it; nothing where the
// line does not run set with one.
TEST(SetPasswordIndex, IsTheWordThatSetTakesAsThePassword) {
  const Commands tree;
  struct Case {
    std::vector<std::string> args;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {{"set", "svc", "pw"}, 2},
      {{"set", "svc", "acct", "pw"}, 3},
      {{"set", "-y", "svc", "acct", "pw", "--yes"}, 4},
      {{"set", "svc", "pw", "-y=true", "--help"}, 2},
      // The same text as another word: the later one.
      {{"set", "pw", "pw"}, 2},
      {{"set", "set", "set"}, 2},
      // Words that look like options, positional after "--".
      {{"set", "svc", "--", "-pw"}, 3},
      {{"set", "svc", "--", "--"}, 3},
      {{"set", "-y", "--", "svc", "-y"}, 4},
      {{"set", "svc", "-"}, 2},
      // An option before the command name takes the next word, as in a run.
      {{"-y", "svc", "set", "pw"}, 3},
      // No password.
      {{}, std::nullopt},
      {{"set", "svc"}, std::nullopt},
      {{"set", "a", "b", "c", "d"}, std::nullopt},
      {{"set", "svc", "pw", "--bogus"}, std::nullopt},
      {{"set", "svc", "-pw"}, std::nullopt},
      {{"password", "svc"}, std::nullopt},
      {{"help", "set", "svc", "pw"}, std::nullopt},
      {{"sett", "svc", "pw"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(PasswordArgumentIndex(tree, c.args), c.want);
  }
}

}  // namespace
}  // namespace quorvel::cmd

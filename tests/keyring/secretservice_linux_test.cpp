// The Secret Service backend against a real GNOME Keyring. Run through
// tests/keyring/with-keyring, which provides a private one; each suite needs
// the mode its name says (see tests/CMakeLists.txt).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "backend/secretservice.h"
#include "backend/secretservice_messages.h"

namespace quorvel::backend {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Only where the fixture's bus is: nothing else of this process's.
class FakeEnvironment : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "XDG_RUNTIME_DIR") return std::nullopt;
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  std::vector<std::string> Entries() const override { return {}; }
};

// The error of a result that should have failed; a plain one if it did not.
template <class T>
Error ErrorOf(const Result<T>& r) {
  return r.has_value() ? Error::New("<succeeded>") : r.error();
}

// Every call into the keyring, ours and the tools', ends within this limit.
constexpr std::chrono::seconds kLimit{10};

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Runs secret-tool with `args`, `input` on its standard input, time-limited.
ToolRun SecretTool(const std::vector<std::string>& args, const std::string& input = "") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quorvel-tool-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << input;
  std::string command = "timeout " + std::to_string(kLimit.count()) + " secret-tool";
  for (const std::string& a : args) command += " " + ShellQuote(a);
  command += " <" + ShellQuote(dir / "in") + " >" + ShellQuote(dir / "out") + " 2>" +
             ShellQuote(dir / "err");
  ToolRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(dir / "out");
  run.err = ReadFile(dir / "err");
  fs::remove_all(dir);
  return run;
}

// Stores an item the way another keyring tool would, with no schema of ours.
void StoreWithTool(const std::vector<std::string>& attributes, const std::string& password) {
  std::vector<std::string> args = {"store", "--label=stored by another tool"};
  args.insert(args.end(), attributes.begin(), attributes.end());
  ASSERT_EQ(SecretTool(args, password).status, 0);
}

// How many items carry these attributes, locked or not.
int CountItems(const std::vector<std::string>& attributes) {
  std::vector<std::string> args = {"search", "--all"};
  args.insert(args.end(), attributes.begin(), attributes.end());
  const std::string out = SecretTool(args).out;
  int count = 0;
  for (std::size_t at = out.find("\n[/"); at != std::string::npos; at = out.find("\n[/", at + 1)) {
    ++count;
  }
  return count + (out.rfind("[/", 0) == 0 ? 1 : 0);
}

void RequireMode(const char* mode) {
  const char* actual = std::getenv("QUORVEL_TEST_KEYRING");
  if (actual == nullptr) {
    GTEST_FAIL() << "run this through tests/keyring/with-keyring (see tests/CMakeLists.txt)";
  }
  if (std::string(actual) != mode) GTEST_SKIP() << "needs with-keyring mode " << mode;
}

// Stops the keyring daemon and waits until each of its threads has stopped:
// SIGSTOP reaches them one by one, and GDBus answers a Ping from its own
// worker thread, which may still be running just after kill() returns.
bool StopDaemon(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all_stopped = true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The state follows the command's name, which is in parentheses.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') {
        all_stopped = false;
      }
    }
    if (!error && all_stopped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// ---- An unlocked keyring.

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMode("unlocked");
    if (IsSkipped() || HasFailure()) return;
    // Each test starts from an empty store.
    auto names = store_.List();
    ASSERT_TRUE(names.has_value()) << names.error().message();
    for (const std::string& name : *names) SecretTool({"clear", "service", name});
    SecretTool({"clear", "marker", "no-service"});
    names = store_.List();
    ASSERT_TRUE(names.has_value()) << names.error().message();
    ASSERT_THAT(*names, IsEmpty());
  }

  FakeEnvironment env_;
  SecretService store_{env_, Interaction{}, kLimit};
};

TEST_F(SecretServiceTest, IsAvailableWhenTheServiceRuns) {
  auto ok = store_.IsAvailable();
  EXPECT_TRUE(ok.has_value()) << ok.error().message();
}

// Round trip, replacement and not-found are the contract's (see
// backend_contract_linux_test.cpp); here is what the Secret Service adds.
TEST_F(SecretServiceTest, ServiceNamesMatchExactly) {
  ASSERT_TRUE(store_.Add("Case-Service", "a", "p").has_value());
  for (const char* other :
       {"case-service", "CASE-SERVICE", "Case-Service ", "Case", "Case-Service2"}) {
    SCOPED_TRACE(other);
    auto got = store_.GetPassword(other);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(IsNotFound(got.error()));
  }
  EXPECT_EQ(store_.GetPassword("Case-Service").value_or("?"), "p");
}

TEST_F(SecretServiceTest, AddLeavesOneItemPerService) {
  ASSERT_TRUE(store_.Add("svc", "first", "one").has_value());
  StoreWithTool({"service", "svc", "username", "another"}, "two");
  ASSERT_TRUE(store_.Add("svc", "second", "three").has_value());
  EXPECT_EQ(CountItems({"service", "svc"}), 1);
  EXPECT_EQ(store_.GetUsername("svc").value_or("?"), "second");
  EXPECT_EQ(store_.GetPassword("svc").value_or("?"), "three");
}

TEST_F(SecretServiceTest, ReadsItemsStoredByOtherTools) {
  StoreWithTool({"service", "from-tool", "username", "tool-user"}, "tool-pass");
  EXPECT_EQ(store_.GetUsername("from-tool").value_or("?"), "tool-user");
  EXPECT_EQ(store_.GetPassword("from-tool").value_or("?"), "tool-pass");
  EXPECT_THAT(store_.List().value_or(std::vector<std::string>{}), ElementsAre("from-tool"));
  ASSERT_TRUE(store_.Delete("from-tool").has_value());
  EXPECT_EQ(CountItems({"service", "from-tool"}), 0);
}

TEST_F(SecretServiceTest, OtherToolsFindWhatWeStore) {
  const std::string password = "p\xC3\xA4ss \xF0\x9F\x94\x91";
  ASSERT_TRUE(store_.Add("for-tools", "me", password).has_value());
  ToolRun lookup = SecretTool({"lookup", "service", "for-tools"});
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.out, password);
  lookup = SecretTool({"lookup", "service", "for-tools", "username", "me"});
  EXPECT_EQ(lookup.out, password);
  // It shows the attributes on standard error.
  const ToolRun found = SecretTool({"search", "--all", "service", "for-tools"});
  EXPECT_THAT(found.out, HasSubstr("label = quorvel: for-tools (account: me)\n"));
  EXPECT_THAT(found.out, HasSubstr("schema = quorvel.Credential\n"));
  EXPECT_THAT(found.err, HasSubstr("attribute.username = me\n"));
}

// Other tools keep one item per account: reads take the one written last
// (which items written within one second are, the provider's times being
// whole seconds, is left to the unit tests of the rules).
TEST_F(SecretServiceTest, SeveralItemsReadTheNewest) {
  struct Case {
    std::string service;
    std::vector<std::pair<std::string, std::string>> accounts;  // account, password; oldest first
  };
  const Case cases[] = {
      {"multi", {{"amy", "a"}, {"mike", "m"}}},
      // An item with no account attribute reads as the empty account.
      {"none", {{"amy", "a"}, {"", "nothing"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    for (const auto& [account, password] : c.accounts) {
      if (&account != &c.accounts.front().first)
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      if (account.empty()) {
        StoreWithTool({"service", c.service}, password);
      } else {
        StoreWithTool({"service", c.service, "username", account}, password);
      }
    }
    EXPECT_EQ(store_.GetUsername(c.service).value_or("?"), c.accounts.back().first);
    EXPECT_EQ(store_.GetPassword(c.service).value_or("?"), c.accounts.back().second);
    // Delete takes them all: nothing of the service is left to read.
    ASSERT_TRUE(store_.Delete(c.service).has_value());
    EXPECT_EQ(CountItems({"service", c.service}), 0);
    EXPECT_TRUE(IsNotFound(ErrorOf(store_.GetUsername(c.service))));
  }
}

TEST_F(SecretServiceTest, ListGivesEachServiceOnceInByteOrder) {
  EXPECT_THAT(store_.List().value_or(std::vector<std::string>{"?"}), IsEmpty());
  ASSERT_TRUE(store_.Add("b", "x", "1").has_value());
  ASSERT_TRUE(store_.Add("a", "x", "2").has_value());
  ASSERT_TRUE(store_.Add("ab", "x", "2").has_value());
  StoreWithTool({"service", "b", "username", "other"}, "3");
  StoreWithTool({"service", "B"}, "4");
  StoreWithTool({"marker", "no-service"}, "5");  // not a credential of ours
  auto names = store_.List();
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_THAT(*names, ElementsAre("B", "a", "ab", "b"));
}

// More items than a bus lets one connection await replies for at once
// (dbus-daemon: 128): List's requests go out together, but not all at once.
TEST_F(SecretServiceTest, ListsMoreItemsThanRepliesABusLetsAwait) {
  const int count = 150;
  std::vector<std::string> want;
  want.reserve(count);
  for (int i = 0; i < count; ++i) want.push_back("many-" + std::to_string(1000 + i));
  for (const std::string& service : want) ASSERT_TRUE(store_.Add(service, "u", "p").has_value());
  auto names = store_.List();
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_EQ(*names, want);
  for (const std::string& service : want) ASSERT_TRUE(store_.Delete(service).has_value());
}

TEST_F(SecretServiceTest, RefusesTextTheServiceCannotCarry) {
  const std::string nul("a\0b", 3);
  const std::string latin1 = "caf\xE9";
  const Error errors[] = {
      ErrorOf(store_.GetPassword(nul)),   ErrorOf(store_.GetUsername(latin1)),
      ErrorOf(store_.Delete(nul)),        ErrorOf(store_.Add(latin1, "a", "p")),
      ErrorOf(store_.Add("s", nul, "p")), ErrorOf(store_.Add("s", "a", nul)),
  };
  for (const Error& e : errors) {
    EXPECT_THAT(e.message(), StartsWith("invalid argument: "));
    EXPECT_FALSE(IsNotFound(e));
    EXPECT_FALSE(IsUnavailable(e));
  }
  EXPECT_THAT(store_.List().value_or(std::vector<std::string>{"?"}), IsEmpty());
}

// A service that stops answering (here: a stopped daemon, as when a prompt
// waits for a user who is not there) costs the time limit, not a hang.
TEST_F(SecretServiceTest, StoppedServiceRunsOutOfTime) {
  ASSERT_TRUE(store_.Add("svc", "a", "p").has_value());
  const char* pid_text = std::getenv("QUORVEL_TEST_KEYRING_PID");
  ASSERT_NE(pid_text, nullptr);
  const pid_t pid = static_cast<pid_t>(std::atoi(pid_text));
  ASSERT_TRUE(StopDaemon(pid));
  SecretService impatient(env_, Interaction{}, std::chrono::milliseconds(1000));
  auto available = impatient.IsAvailable();
  auto password = impatient.GetPassword("svc");
  auto added = impatient.Add("svc", "b", "q");
  kill(pid, SIGCONT);

  ASSERT_FALSE(available.has_value());
  EXPECT_TRUE(IsUnavailable(available.error()));
  EXPECT_EQ(available.error().message(), "Secret Service unavailable: no answer within 1 second");
  ASSERT_FALSE(password.has_value());
  EXPECT_TRUE(IsUnavailable(password.error()));
  EXPECT_EQ(password.error().message(),
            "failed to read credential for 'svc': Secret Service unavailable: no answer within 1 "
            "second");
  ASSERT_FALSE(added.has_value());
  EXPECT_FALSE(IsUnavailable(added.error()));
  EXPECT_THAT(added.error().message(), StartsWith("failed to add credential for 'svc': "));
  EXPECT_EQ(store_.GetUsername("svc").value_or("?"), "a");
}

// The limit holds for each operation, also when an earlier one on the same
// connection finished in time.
TEST_F(SecretServiceTest, ServiceThatStopsAnsweringLaterRunsOutOfTime) {
  ASSERT_TRUE(store_.Add("svc", "a", "p").has_value());
  const char* pid_text = std::getenv("QUORVEL_TEST_KEYRING_PID");
  ASSERT_NE(pid_text, nullptr);
  const pid_t pid = static_cast<pid_t>(std::atoi(pid_text));
  SecretService impatient(env_, Interaction{}, std::chrono::milliseconds(1000));
  ASSERT_TRUE(impatient.IsAvailable().has_value());
  ASSERT_EQ(impatient.GetUsername("svc").value_or("?"), "a");
  ASSERT_TRUE(StopDaemon(pid));
  auto password = impatient.GetPassword("svc");
  kill(pid, SIGCONT);

  ASSERT_FALSE(password.has_value());
  EXPECT_TRUE(IsUnavailable(password.error()));
  EXPECT_EQ(password.error().message(),
            "failed to read credential for 'svc': no answer within 1 second");
  EXPECT_EQ(impatient.GetPassword("svc").value_or("?"), "p");
}

// ---- A locked keyring: every answer says so, none is "not found".

class SecretServiceLockedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMode("locked");
    if (IsSkipped() || HasFailure()) return;
    locked_service_ = std::getenv("QUORVEL_TEST_LOCKED_SERVICE");
  }

  FakeEnvironment env_;
  SecretService store_{env_, Interaction{}, kLimit};
  std::string locked_service_;
};

constexpr char kLocked[] = "the Secret Service keyring 'Login' is locked; unlock it and try again";

TEST_F(SecretServiceLockedTest, StoreOperationsReportTheLock) {
  auto available = store_.IsAvailable();
  EXPECT_TRUE(available.has_value()) << available.error().message();
  for (const std::string& service : {locked_service_, std::string("missing")}) {
    SCOPED_TRACE(service);
    const std::pair<Error, std::string> cases[] = {
        {ErrorOf(store_.GetUsername(service)), "failed to read credential for '"},
        {ErrorOf(store_.GetPassword(service)), "failed to read credential for '"},
        {ErrorOf(store_.Delete(service)), "failed to delete credential for '"},
    };
    for (const auto& [error, prefix] : cases) {
      EXPECT_TRUE(IsUnavailable(error));
      EXPECT_FALSE(IsNotFound(error));
      EXPECT_EQ(error.message(), prefix + service + "': " + kLocked);
    }
  }
  auto names = store_.List();
  ASSERT_FALSE(names.has_value());
  EXPECT_TRUE(IsUnavailable(names.error()));
  EXPECT_EQ(names.error().message(), std::string("failed to enumerate credentials: ") + kLocked);
}

TEST_F(SecretServiceLockedTest, AddFailsWithoutAsking) {
  auto added = store_.Add("new-service", "a", "p");
  ASSERT_FALSE(added.has_value());
  EXPECT_FALSE(IsUnavailable(added.error()));
  EXPECT_FALSE(IsNotFound(added.error()));
  EXPECT_EQ(added.error().message(),
            std::string("failed to add credential for 'new-service': ") + kLocked);
}

// ---- A locked keyring on a desktop, where GNOME Keyring's unlock dialog
// waits for a person.

class SecretServicePromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMode("locked");
    if (IsSkipped() || HasFailure()) return;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs with-keyring --desktop";
  }

  FakeEnvironment env_;
};

// Only the service answers its prompts: another program of the session
// that sends the prompt's Completed signal, "accepted", is not heard, and
// the dialog still waits for its person.
TEST_F(SecretServicePromptTest, OnlyTheServiceAnswersItsPrompt) {
  const std::unique_ptr<SecretServiceApi> api = NewDbusSecretServiceApi(env_);
  api->Begin();
  ASSERT_TRUE(api->Connect().has_value());
  auto collections = api->Collections(false);
  ASSERT_TRUE(collections.has_value()) << collections.error().message();
  std::vector<std::string> locked;
  for (const CollectionState& c : *collections) {
    if (c.locked) locked.push_back(c.path);
  }
  ASSERT_THAT(locked, ::testing::SizeIs(1));
  auto unlock = api->Unlock(locked);
  ASSERT_TRUE(unlock.has_value()) << unlock.error().message();
  ASSERT_FALSE(unlock->prompt.empty());
  ASSERT_TRUE(api->ShowPrompt(unlock->prompt).has_value());

  const std::string forged = "timeout 10 dbus-send --session --type=signal " +
                             ShellQuote(unlock->prompt) +
                             " org.freedesktop.Secret.Prompt.Completed boolean:false " +
                             ShellQuote("variant:objpath:" + locked.front());
  ASSERT_EQ(std::system(forged.c_str()), 0);
  auto answer = api->WaitPrompt(std::chrono::seconds(2));
  // Nothing was unlocked.
  const std::string listed = ErrorOf(SecretService(env_, Interaction{}, kLimit).List()).message();
  api->Dismiss(unlock->prompt);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->state, PromptAnswer::kPending);
  EXPECT_THAT(listed, HasSubstr("is locked"));
}

// ---- No Secret Service: none on the bus, or no bus at all.

class SecretServiceAbsentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("QUORVEL_TEST_KEYRING");
    if (mode == nullptr) {
      GTEST_FAIL() << "run this through tests/keyring/with-keyring (see tests/CMakeLists.txt)";
    }
    if (std::string(mode) == "none") {
      cause_ = "Secret Service unavailable: " + std::string(messages::kNoProvider);
    } else if (std::string(mode) == "no-bus") {
      // The fixture's runtime directory, without a bus in it.
      cause_ =
          "Secret Service unavailable: " +
          messages::NoSessionBus(BusSource::kRuntimeDir,
                                 std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus", ::getuid());
    } else {
      GTEST_SKIP() << "needs with-keyring mode none or no-bus";
    }
  }

  FakeEnvironment env_;
  SecretService store_{env_, Interaction{}, kLimit};
  std::string cause_;
};

TEST_F(SecretServiceAbsentTest, EveryOperationIsUnavailable) {
  auto available = store_.IsAvailable();
  ASSERT_FALSE(available.has_value());
  EXPECT_TRUE(IsUnavailable(available.error()));
  EXPECT_EQ(available.error().message(), cause_);

  const std::pair<Error, std::string> cases[] = {
      {ErrorOf(store_.GetUsername("svc")), "failed to read credential for 'svc': "},
      {ErrorOf(store_.GetPassword("svc")), "failed to read credential for 'svc': "},
      {ErrorOf(store_.Delete("svc")), "failed to delete credential for 'svc': "},
      {ErrorOf(store_.List()), "failed to enumerate credentials: "},
  };
  for (const auto& [error, prefix] : cases) {
    EXPECT_TRUE(IsUnavailable(error));
    EXPECT_FALSE(IsNotFound(error));
    EXPECT_EQ(error.message(), prefix + cause_);
  }
  auto added = store_.Add("svc", "a", "p");
  ASSERT_FALSE(added.has_value());
  EXPECT_FALSE(IsUnavailable(added.error()));
  EXPECT_EQ(added.error().message(), "failed to add credential for 'svc': " + cause_);
}

}  // namespace
}  // namespace quorvel::backend

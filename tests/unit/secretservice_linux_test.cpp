// The Secret Service backend's rules over a service in memory: locks and the
// provider's prompts, with and without a person to answer them, several items
// for one service, time limits, and the provider's window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/secretservice.h"
#include "fakes/fake_io.h"

namespace quorvel::backend {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Attributes = std::map<std::string, std::string>;

class StringSecret final : public SecretBytes {
 public:
  explicit StringSecret(std::string s) : s_(std::move(s)) {}
  std::string_view Bytes() const override { return s_; }

 private:
  std::string s_;
};

// A person's answer to a prompt, or the lack of one.
enum class Answer { kAccept, kDismiss, kNone };

// A provider in memory. Its knobs are what real providers do differently:
// KeePassXC keeps items from a program until access is confirmed, asks before
// removing, and may make a search wait until every database is unlocked.
class FakeApi final : public SecretServiceApi {
 public:
  struct Collection {
    std::string path, label;
    bool locked = false;
  };
  struct Item {
    std::string path, collection;
    Attributes attributes;
    std::string secret;
    bool kept_from_us = false;  // access not yet confirmed for this program
  };

  std::vector<Collection> collections = {{"/c/login", "Login", false}};
  std::string default_collection = "/c/login";
  std::vector<Item> items;
  bool search_waits_while_locked = false;  // KeePassXC's "unlock before search"
  bool hides_locked_attributes = false;
  bool confirm_removal = false;
  bool prompts_for_changes = false;  // KeePassXC's: answered by itself unless it asks a person
  Answer answer = Answer::kAccept;
  std::string hang_in;  // the call that waits until it is cancelled
  std::string provider = "gnome-keyring-daemon";
  std::vector<std::string> on_path = {"seahorse"};

  std::vector<std::string> calls;  // the calls made, by name
  std::vector<std::string> started;
  std::vector<std::string> dismissed;
  int next_item = 0;

  void Add(const std::string& collection, Attributes attributes, std::string secret,
           bool kept_from_us = false) {
    items.push_back({collection + "/" + std::to_string(next_item++), collection,
                     std::move(attributes), std::move(secret), kept_from_us});
  }
  std::vector<std::string> Secrets() const {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.attributes.at("service") + "=" + i.secret);
    return out;
  }

  void Begin() override {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
  }
  void Cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_.notify_all();
  }

  Status Connect() override { return Enter("Connect"); }

  Result<std::vector<CollectionState>> Collections() override {
    if (auto ok = Enter("Collections"); !ok) return Fail(ok.error());
    std::vector<CollectionState> out;
    for (const Collection& c : collections) out.push_back({c.path, c.label, c.locked});
    return out;
  }

  Result<std::string> DefaultCollection() override {
    if (auto ok = Enter("DefaultCollection"); !ok) return Fail(ok.error());
    return default_collection;
  }

  Result<SearchResult> Search(const Attributes& wanted) override {
    if (auto ok = Enter("Search"); !ok) return Fail(ok.error());
    if (search_waits_while_locked && AnyLocked() && !Wait()) return Fail("cancelled");
    SearchResult found;
    for (const Item& i : items) {
      if (CollectionOf(i).locked && search_waits_while_locked) continue;  // unreadable
      bool all = true;
      for (const auto& [name, value] : wanted) {
        const auto have = i.attributes.find(name);
        // Case-insensitive, as some providers match.
        all = all && have != i.attributes.end() && Lower(have->second) == Lower(value);
      }
      if (all) (LockedForUs(i) ? found.locked : found.unlocked).push_back(i.path);
    }
    return found;
  }

  Result<std::vector<std::string>> CollectionItems(const std::string& collection) override {
    if (auto ok = Enter("CollectionItems"); !ok) return Fail(ok.error());
    std::vector<std::string> out;
    for (const Item& i : items) {
      if (i.collection == collection) out.push_back(i.path);
    }
    return out;
  }

  Result<std::vector<ItemState>> Items(std::span<const std::string> paths,
                                       std::span<const std::string> secrets_of) override {
    if (auto ok = Enter("Items"); !ok) return Fail(ok.error());
    std::vector<ItemState> out;
    for (const std::string& path : paths) {
      Item* i = Find(path);
      if (i == nullptr) return Fail("No such object path '" + path + "'");
      ItemState& state = out.emplace_back();
      state.path = path;
      state.locked = LockedForUs(*i);
      if (!state.locked || !hides_locked_attributes) state.attributes = i->attributes;
      if (std::find(secrets_of.begin(), secrets_of.end(), path) != secrets_of.end()) {
        if (state.locked) return Fail("Cannot get secret of a locked object");
        state.secret = std::make_unique<StringSecret>(i->secret);
      }
    }
    return out;
  }

  Result<std::vector<Attributes>> ItemAttributes(std::span<const std::string> paths) override {
    if (auto ok = Enter("ItemAttributes"); !ok) return Fail(ok.error());
    std::vector<Attributes> out;
    for (const std::string& path : paths) {
      Item* i = Find(path);
      if (i == nullptr) return Fail("No such object path '" + path + "'");
      out.push_back(i->attributes);
    }
    return out;
  }

  Result<Change> Unlock(std::span<const std::string> paths) override {
    if (auto ok = Enter("Unlock"); !ok) return Fail(ok.error());
    return Change{{}, NewPrompt({true, 0, {paths.begin(), paths.end()}, {}, {}})};
  }

  Status ShowPrompt(const std::string& prompt) override {
    if (auto ok = Enter("ShowPrompt"); !ok) return Fail(ok.error());
    shown_ = prompt;
    return {};
  }

  // A prompt that needs a person stays pending through the program's first
  // short look at a change's prompt: no one answers that fast.
  Result<PromptAnswer> WaitPrompt(std::chrono::milliseconds limit) override {
    if (auto ok = Enter("WaitPrompt"); !ok) return Fail(ok.error());
    Pending& p = prompts_.at(shown_);
    if (p.needs_person && p.quiet_waits > 0) {
      --p.quiet_waits;
      return PromptAnswer{};
    }
    if (p.needs_person && answer == Answer::kNone) {
      if (!Wait(limit)) return Fail("cancelled");
      return PromptAnswer{};
    }
    if (p.needs_person && answer == Answer::kDismiss) {
      return PromptAnswer{PromptAnswer::kDismissed, {}};
    }
    for (const std::string& path : p.unlock) {
      for (Collection& c : collections) {
        if (c.path == path) c.locked = false;
      }
      if (Item* i = Find(path)) i->kept_from_us = false;
    }
    if (!p.remove.empty()) Erase(p.remove);
    return PromptAnswer{PromptAnswer::kAccepted, p.paths};
  }

  void Dismiss(const std::string& prompt) override {
    calls.push_back("Dismiss");
    dismissed.push_back(prompt);
  }

  Result<Change> CreateItem(const std::string& collection, const Attributes& attributes,
                            const std::string& label, std::string_view secret) override {
    if (auto ok = Enter("CreateItem"); !ok) return Fail(ok.error());
    labels.push_back(label);
    for (Item& i : items) {  // replaces one with the same attributes
      if (i.collection == collection && i.attributes == attributes) {
        i.secret = secret;
        return Change{i.path, {}};
      }
    }
    Add(collection, attributes, std::string(secret));
    if (prompts_for_changes) return Change{{}, NewPrompt({false, 0, {}, {}, {items.back().path}})};
    return Change{items.back().path, {}};
  }

  Result<std::string> DeleteItem(const std::string& path) override {
    if (auto ok = Enter("DeleteItem"); !ok) return Fail(ok.error());
    if (confirm_removal || prompts_for_changes)
      return NewPrompt({confirm_removal, 1, {}, path, {}});
    Erase(path);
    return std::string();
  }

  std::string Provider() override { return provider; }

  Result<bool> StartProgram(const std::string& program) override {
    if (std::find(on_path.begin(), on_path.end(), program) == on_path.end()) return false;
    started.push_back(program);
    return true;
  }

  std::vector<std::string> labels;

 private:
  // Records the call; hangs it until cancelled if asked to.
  Status Enter(const std::string& name) {
    calls.push_back(name);
    if (name == hang_in && !Wait()) return Fail("cancelled");
    return {};
  }
  // Waits until the operation is cancelled (false), or for `limit` (true).
  bool Wait(std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, limit, [this] { return cancelled_; });
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  const Collection& CollectionOf(const Item& i) const {
    for (const Collection& c : collections) {
      if (c.path == i.collection) return c;
    }
    return collections.front();
  }
  bool AnyLocked() const {
    return std::any_of(collections.begin(), collections.end(),
                       [](const Collection& c) { return c.locked; });
  }
  bool LockedForUs(const Item& i) const { return CollectionOf(i).locked || i.kept_from_us; }
  Item* Find(const std::string& path) {
    for (Item& i : items) {
      if (i.path == path) return &i;
    }
    return nullptr;
  }
  void Erase(const std::string& path) {
    std::erase_if(items, [&](const Item& i) { return i.path == path; });
  }

  // What a prompt does once accepted.
  struct Pending {
    bool needs_person;
    int quiet_waits;
    std::vector<std::string> unlock;
    std::string remove;
    std::vector<std::string> paths;  // the answer's
  };
  std::string NewPrompt(Pending p) {
    const std::string path = "/prompt/" + std::to_string(prompts_.size());
    prompts_.emplace(path, std::move(p));
    return path;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
  std::map<std::string, Pending> prompts_;
  std::string shown_;
};

template <class T>
std::string MessageOf(const Result<T>& r) {
  return r.has_value() ? "<succeeded>" : r.error().message();
}

constexpr char kLoginLocked[] =
    "the Secret Service keyring 'Login' is locked; unlock it and try again";
constexpr char kAccess[] =
    "the Secret Service provider has not confirmed this program's access to the item; run the "
    "command from a terminal of the desktop session to confirm it in the provider's dialog, or "
    "let the provider give access without asking (KeePassXC: Settings, Secret Service "
    "Integration, \"Confirm when passwords are retrieved by clients\")";

class SecretServiceRulesTest : public ::testing::Test {
 protected:
  // The backend, with a person at the screen or not.
  SecretService& Store(bool person) {
    store_.emplace(api_, Interaction{person, &notices_}, std::chrono::milliseconds(2000),
                   std::chrono::milliseconds(300));
    return *store_;
  }
  std::string Notices() const { return notices_.text(); }

  FakeApi api_;
  platform::StringWriter notices_;
  std::optional<SecretService> store_;
};

TEST(PersonPresent, TerminalAndGraphicalSessionBoth) {
  platform::MapEnvironment env;
  EXPECT_FALSE(PersonPresent(env, true));
  env.Set("DISPLAY", "");
  EXPECT_FALSE(PersonPresent(env, true));
  env.Set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_TRUE(PersonPresent(env, true));
  EXPECT_FALSE(PersonPresent(env, false));
  platform::MapEnvironment x11;
  x11.Set("DISPLAY", ":0");
  EXPECT_TRUE(PersonPresent(x11, true));
}

// With no one to answer, a locked keyring stops every command before it
// searches (a search could wait for the provider's dialog), and is never
// reported as "not found".
TEST_F(SecretServiceRulesTest, LockedKeyringFailsAtOnceWithoutAPerson) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
  api_.collections[0].locked = true;
  api_.search_waits_while_locked = true;
  SecretService& store = Store(false);
  for (const char* service : {"svc", "missing"}) {
    SCOPED_TRACE(service);
    const std::string s = service;
    EXPECT_EQ(MessageOf(store.GetUsername(s)),
              "failed to read credential for '" + s + "': " + kLoginLocked);
    EXPECT_EQ(MessageOf(store.GetPassword(s)),
              "failed to read credential for '" + s + "': " + kLoginLocked);
    EXPECT_EQ(MessageOf(store.Delete(s)),
              "failed to delete credential for '" + s + "': " + kLoginLocked);
    EXPECT_EQ(MessageOf(store.Add(s, "a", "new")),
              "failed to add credential for '" + s + "': " + kLoginLocked);
  }
  EXPECT_EQ(MessageOf(store.List()),
            std::string("failed to enumerate credentials: ") + kLoginLocked);
  EXPECT_THAT(api_.calls, Not(Contains("Search")));
  EXPECT_THAT(api_.calls, Not(Contains("Unlock")));
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=pw"));
  EXPECT_EQ(Notices(), "");
}

TEST_F(SecretServiceRulesTest, AnyLockedKeyringCountsAndIsNamedByPathWithoutLabel) {
  api_.collections.push_back({"/org/freedesktop/secrets/collection/passwords", "", true});
  SecretService& store = Store(false);
  EXPECT_EQ(MessageOf(store.GetPassword("svc")),
            "failed to read credential for 'svc': the Secret Service keyring 'passwords' is "
            "locked; unlock it and try again");
}

// A person unlocks the keyring in the provider's dialog; the program says
// what it waits for, once.
TEST_F(SecretServiceRulesTest, LockedKeyringIsUnlockedByAPerson) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
  api_.collections[0].locked = true;
  api_.search_waits_while_locked = true;
  SecretService& store = Store(true);
  auto password = store.GetPassword("svc");
  ASSERT_TRUE(password.has_value()) << password.error().message();
  EXPECT_EQ(*password, "pw");
  EXPECT_EQ(Notices(),
            "waiting for the Secret Service keyring 'Login' to be unlocked in the dialog of the "
            "Secret Service provider\n");
  EXPECT_THAT(api_.calls, ElementsAre("Connect", "Collections", "Unlock", "ShowPrompt",
                                      "WaitPrompt", "Search", "Items"));
}

// A dismissed dialog, or one no one answers in time, fails the command and
// changes nothing; the unanswered one is taken off the screen.
TEST_F(SecretServiceRulesTest, UnansweredUnlockFailsAndChangesNothing) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
  api_.collections[0].locked = true;
  const std::pair<Answer, std::string> cases[] = {
      {Answer::kDismiss, "the dialog was dismissed"},
      {Answer::kNone, "no answer within 300 ms"},
  };
  for (const auto& [answer, why] : cases) {
    SCOPED_TRACE(why);
    api_.answer = answer;
    api_.dismissed.clear();
    SecretService& store = Store(true);
    EXPECT_EQ(MessageOf(store.Add("svc", "b", "new")),
              "failed to add credential for 'svc': the Secret Service keyring 'Login' was not "
              "unlocked: " +
                  why);
    EXPECT_EQ(MessageOf(store.Delete("svc")),
              "failed to delete credential for 'svc': the Secret Service keyring 'Login' was not "
              "unlocked: " +
                  why);
    EXPECT_THAT(api_.Secrets(), ElementsAre("svc=pw"));
    EXPECT_EQ(api_.dismissed.size(), answer == Answer::kNone ? 2u : 0u);
  }
}

// KeePassXC by default keeps each item from a program until a person lets it
// at it: the keyring is unlocked, the item is not.
TEST_F(SecretServiceRulesTest, ItemKeptFromThisProgram) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw", true);
  api_.Add("/c/login", {{"service", "other"}, {"username", "b"}}, "pw2", true);
  SecretService& script = Store(false);
  EXPECT_EQ(MessageOf(script.GetPassword("svc")),
            std::string("failed to read credential for 'svc': ") + kAccess);
  EXPECT_EQ(MessageOf(script.GetUsername("svc")),
            std::string("failed to read credential for 'svc': ") + kAccess);
  EXPECT_EQ(MessageOf(script.Delete("svc")),
            std::string("failed to delete credential for 'svc': ") + kAccess);
  // The names are there to list without access to the secrets.
  auto names = script.List();
  ASSERT_TRUE(names.has_value()) << names.error().message();
  EXPECT_THAT(*names, ElementsAre("other", "svc"));
  EXPECT_THAT(api_.calls, Not(Contains("Unlock")));

  SecretService& person = Store(true);
  auto password = person.GetPassword("svc");
  ASSERT_TRUE(password.has_value()) << password.error().message();
  EXPECT_EQ(*password, "pw");
  EXPECT_EQ(Notices(),
            "waiting for this program's access to the item to be confirmed in the dialog of the "
            "Secret Service provider\n");
}

// Also when the provider hides a kept item's attributes: it may be the one.
TEST_F(SecretServiceRulesTest, DismissedAccessDialogReadsNothing) {
  api_.Add("/c/login", {{"service", "svc"}}, "pw", true);
  api_.hides_locked_attributes = true;
  api_.answer = Answer::kDismiss;
  EXPECT_EQ(MessageOf(Store(true).GetPassword("svc")),
            "failed to read credential for 'svc': this program's access to the item was not "
            "confirmed: the dialog was dismissed");
}

// A provider that asks before removing an item: withdrawn at once without a
// person, and the item stays; answered by a person, it goes.
TEST_F(SecretServiceRulesTest, RemovalThatTheProviderConfirms) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
  api_.confirm_removal = true;
  EXPECT_EQ(MessageOf(Store(false).Delete("svc")),
            "failed to delete credential for 'svc': the Secret Service provider asks to confirm "
            "the removal of the item; run the command from a terminal of the desktop session to "
            "confirm it in the provider's dialog, or let the provider remove items without "
            "asking (KeePassXC: Settings, Secret Service Integration, \"Confirm when clients "
            "request entry deletion\")");
  EXPECT_THAT(api_.dismissed, ElementsAre("/prompt/0"));
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=pw"));
  auto deleted = Store(true).Delete("svc");
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  EXPECT_THAT(api_.items, IsEmpty());
}

// KeePassXC gives a prompt for every new or removed item and answers it
// itself unless its settings ask a person: no one is asked, nothing waits.
TEST_F(SecretServiceRulesTest, PromptsTheProviderAnswersItself) {
  api_.prompts_for_changes = true;
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
  SecretService& store = Store(false);
  ASSERT_TRUE(store.Add("svc", "b", "new").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=new"));
  ASSERT_TRUE(store.Delete("svc").has_value());
  EXPECT_THAT(api_.items, IsEmpty());
  EXPECT_THAT(api_.dismissed, IsEmpty());
  EXPECT_EQ(Notices(), "");
}

TEST_F(SecretServiceRulesTest, NoKeyringOffered) {
  api_.collections.clear();
  api_.default_collection.clear();
  const std::string text =
      "the Secret Service offers no keyring; create one in the provider, or expose one to the "
      "Secret Service (KeePassXC: Database Settings, Secret Service Integration)";
  SecretService& store = Store(false);
  EXPECT_EQ(MessageOf(store.List()), "failed to enumerate credentials: " + text);
  EXPECT_EQ(MessageOf(store.GetPassword("svc")), "failed to read credential for 'svc': " + text);
  EXPECT_EQ(MessageOf(store.Add("svc", "a", "p")), "failed to add credential for 'svc': " + text);
  EXPECT_TRUE(IsUnavailable(store.List().error()));
}

TEST_F(SecretServiceRulesTest, NoDefaultKeyringToWriteInto) {
  api_.default_collection.clear();
  EXPECT_EQ(MessageOf(Store(false).Add("svc", "a", "p")),
            "failed to add credential for 'svc': the Secret Service has no default keyring; "
            "create one, or make one the default, in the provider and try again");
  EXPECT_THAT(api_.items, IsEmpty());
}

// Other tools keep one item per account: reads take the smallest account
// (then path), Add and Delete leave one item or none. The service name
// matches exactly, whatever the provider's own matching.
TEST_F(SecretServiceRulesTest, SeveralItemsForOneService) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "zed"}}, "p1");
  api_.Add("/c/login", {{"service", "svc"}, {"username", "amy"}}, "p2");
  api_.Add("/c/login", {{"service", "svc"}}, "p3");  // no account: counts as empty
  api_.Add("/c/login", {{"service", "SVC"}, {"username", "aaa"}}, "p4");
  SecretService& store = Store(false);
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "");
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p3");
  api_.items.erase(api_.items.begin() + 2);
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "amy");
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p2");

  ASSERT_TRUE(store.Add("svc", "bob", "new").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("SVC=p4", "svc=new"));
  EXPECT_THAT(api_.labels, ElementsAre("quorvel: svc (account: bob)"));
  EXPECT_EQ(
      api_.items.back().attributes,
      (Attributes{{"service", "svc"}, {"username", "bob"}, {"xdg:schema", "quorvel.Credential"}}));
  ASSERT_TRUE(store.Delete("svc").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("SVC=p4"));
  EXPECT_TRUE(IsNotFound(store.Delete("svc").error()));
  EXPECT_TRUE(IsNotFound(store.GetPassword("svc").error()));
}

// A call that never returns is cancelled at the operation's limit, and the
// next operation has a limit of its own.
TEST_F(SecretServiceRulesTest, TimeLimitEndsAHangingCall) {
  api_.Add("/c/login", {{"service", "svc"}}, "pw");
  api_.hang_in = "Search";
  SecretService store(api_, Interaction{}, std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(MessageOf(store.GetPassword("svc")),
            "failed to read credential for 'svc': no answer within 200 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  api_.hang_in = "ItemAttributes";
  EXPECT_EQ(MessageOf(store.List()), "failed to enumerate credentials: no answer within 200 ms");
  api_.hang_in.clear();
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "pw");
}

// The person's wait has a bound of its own, longer than a call's.
TEST_F(SecretServiceRulesTest, PersonHasTheirOwnTimeLimit) {
  api_.Add("/c/login", {{"service", "svc"}}, "pw");
  api_.collections[0].locked = true;
  api_.answer = Answer::kNone;
  SecretService store(api_, Interaction{true, &notices_}, std::chrono::milliseconds(100),
                      std::chrono::milliseconds(600));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(MessageOf(store.GetPassword("svc")),
            "failed to read credential for 'svc': the Secret Service keyring 'Login' was not "
            "unlocked: no answer within 600 ms");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(600));
}

TEST_F(SecretServiceRulesTest, EditOpensTheProvidersWindow) {
  struct Case {
    std::string provider;
    std::vector<std::string> on_path;
    std::string started, error;
  };
  const std::string no_seahorse =
      "could not open the keyring window: seahorse was not found on PATH; install the seahorse "
      "package";
  const Case cases[] = {
      {"keepassxc", {"keepassxc", "seahorse"}, "keepassxc", ""},
      {"keepassxc",
       {"seahorse"},
       "",
       "could not open the keyring window: keepassxc, which provides the Secret Service here, was "
       "not found on PATH; open KeePassXC from the desktop"},
      {"gnome-keyring-daemon", {"keepassxc", "seahorse"}, "seahorse", ""},
      {"gnome-keyring-daemon", {"keepassxc"}, "", no_seahorse},
      {"", {}, "", no_seahorse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.error);
    api_.provider = c.provider;
    api_.on_path = c.on_path;
    api_.started.clear();
    auto opened = Store(false).Edit();
    EXPECT_EQ(opened ? "" : opened.error().message(), c.error);
    EXPECT_EQ(api_.started,
              c.started.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.started});
  }
}

TEST_F(SecretServiceRulesTest, TextTheServiceCannotCarryIsRefusedBeforeAnyCall) {
  SecretService& store = Store(false);
  EXPECT_EQ(MessageOf(store.GetPassword(std::string("a\0b", 3))),
            "invalid argument: the service name must be UTF-8 text without NUL characters");
  EXPECT_EQ(MessageOf(store.Add("svc", "\xff", "p")),
            "invalid argument: the account must be UTF-8 text without NUL characters");
  EXPECT_EQ(MessageOf(store.Add("svc", "a", std::string("p\0", 2))),
            "invalid argument: the password must not contain NUL characters");
  EXPECT_THAT(api_.calls, IsEmpty());
}

}  // namespace
}  // namespace quorvel::backend

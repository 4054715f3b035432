// The Secret Service backend's rules over a service in memory: locks and the
// provider's prompts, with and without a person to answer them, several items
// for one service, time limits, and the provider's window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/secretservice.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "fakes/fake_io.h"
#include "fakes/fake_secret_service.h"

namespace quorvel::backend {
namespace {

using fakes::Answer;
using fakes::FakeApi;
using fakes::SessionFault;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Attributes = std::map<std::string, std::string>;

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
  api_.provider = "keepassxc";  // its search waits while a keyring is locked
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
  api_.provider = "keepassxc";  // its search waits while a keyring is locked
  SecretService& store = Store(true);
  auto password = store.GetPassword("svc");
  ASSERT_TRUE(password.has_value()) << password.error().message();
  EXPECT_EQ(*password, "pw");
  EXPECT_EQ(Notices(),
            "waiting for the Secret Service keyring 'Login' to be unlocked in the dialog of the "
            "Secret Service provider\n");
  EXPECT_THAT(api_.calls, ElementsAre("Connect", "Collections", "Unlock", "ShowPrompt",
                                      "WaitPrompt", "Search", "OpenSession", "Items"));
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
    const auto deleted = store.Delete("svc");
    EXPECT_EQ(MessageOf(deleted),
              "failed to delete credential for 'svc': the Secret Service keyring 'Login' was not "
              "unlocked: " +
                  why);
    // The cause stays in the chain, under the context.
    EXPECT_TRUE(IsUnavailable(deleted.error()));
    EXPECT_EQ(deleted.error().Is<ErrDismissed>(), answer == Answer::kDismiss);
    EXPECT_EQ(deleted.error().Is<ErrTimedOut>(), answer == Answer::kNone);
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
  // The account is among the attributes, which the provider shows.
  EXPECT_EQ(script.GetUsername("svc").value_or("<failed>"), "a");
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
      "the Secret Service offers no keyring; create one in the provider (KWallet: a new wallet "
      "in KWalletManager), or expose one to the Secret Service (KeePassXC: Database Settings, "
      "Secret Service Integration)";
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

// Other tools keep one item per account, and a write stopped before it
// removed the older items leaves them too: reads take the one written last,
// asking when each was written only then; Add and Delete leave one item or
// none. The service name matches exactly, whatever the provider's own
// matching.
TEST_F(SecretServiceRulesTest, SeveralItemsForOneServiceReadAsTheNewest) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "amy"}}, "p1");
  api_.Add("/c/login", {{"service", "SVC"}, {"username", "aaa"}}, "p4");
  SecretService& store = Store(false);
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p1");
  EXPECT_THAT(api_.calls, Not(Contains("Times")));

  api_.Add("/c/login", {{"service", "svc"}, {"username", "zed"}}, "p2");
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "zed");
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p2");
  EXPECT_EQ(std::count(api_.calls.begin(), api_.calls.end(), "Times"), 2);
  // Written in place later: its last write counts, not its creation.
  api_.items[0].times.modified = api_.items[2].times.modified + 1;
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p1");
  // Times alike (or not kept by the provider): the smallest account, a
  // missing one counting as empty.
  for (auto& item : api_.items) item.times = {};
  api_.Add("/c/login", {{"service", "svc"}}, "p3");
  api_.items.back().times = {};
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "");
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p3");

  ASSERT_TRUE(store.Add("svc", "bob", "new").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("SVC=p4", "svc=new"));
  EXPECT_THAT(api_.labels, ElementsAre("quorvel: svc (account: bob)"));
  EXPECT_EQ(api_.items.back().attributes, (Attributes{{"service", "svc"},
                                                      {"username", "bob"},
                                                      {"xdg:schema", "quorvel.Credential"},
                                                      {"quorvel:sequence", "1"}}));
  ASSERT_TRUE(store.Delete("svc").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("SVC=p4"));
  EXPECT_TRUE(IsNotFound(store.Delete("svc").error()));
  EXPECT_TRUE(IsNotFound(store.GetPassword("svc").error()));
}

// What the providers really send (measured on GNOME Keyring 42, KeePassXC
// 2.7.4 and kwalletd5 5.103) for an item removed since it was named, and
// what is not that.
TEST(ClassifyDbusError, TheProvidersTexts) {
  constexpr char kPath[] = "/org/freedesktop/secrets/collection/login/270";
  const struct {
    const char* name;
    std::string text;
    DbusErrorClass want;
  } cases[] = {
      // GNOME Keyring (GDBus): any call on the removed item.
      {"org.freedesktop.DBus.Error.UnknownMethod",
       std::string("Object does not exist at path \u201c") + kPath + "\u201d",
       DbusErrorClass::kGone},
      // KeePassXC and KWallet (Qt): any call on it.
      {"org.freedesktop.DBus.Error.UnknownObject",
       std::string("No such object path '") + kPath + "'", DbusErrorClass::kGone},
      // Qt, while the object is being taken down.
      {"org.freedesktop.DBus.Error.UnknownInterface",
       std::string("No such interface 'org.freedesktop.DBus.Properties' at object path '") + kPath +
           "'",
       DbusErrorClass::kGone},
      {"org.freedesktop.DBus.Error.UnknownInterface",
       std::string("Interface org.freedesktop.Secret.Item was not found in object '") + kPath + "'",
       DbusErrorClass::kGone},
      // KWallet's GetSecrets naming a removed item.
      {"org.freedesktop.DBus.Error.InvalidArgs", std::string("Can't find item at path ") + kPath,
       DbusErrorClass::kGone},
      // A session gone: the Secret Service's own name, KWallet's text.
      {"org.freedesktop.Secret.Error.NoSession", "The session does not exist",
       DbusErrorClass::kSessionFailed},
      // GNOME Keyring's, as libsecret passes on a request for secrets in a
      // closed session: its name stripped.
      {"", "The session does not exist", DbusErrorClass::kSessionFailed},
      {"org.freedesktop.DBus.Error.Failed", "Can't find session /org/freedesktop/secrets/session/7",
       DbusErrorClass::kSessionFailed},
      // What is really wrong stays a failure.
      {"org.freedesktop.DBus.Error.UnknownMethod",
       "No such method \u201cFrobnicate\u201d in interface \u201corg.freedesktop.Secret.Item\u201d "
       "at object path \u201c/org/freedesktop/secrets/collection/login/1\u201d (signature "
       "\u201c\u201d)",
       DbusErrorClass::kOther},
      {"org.freedesktop.DBus.Error.ServiceUnknown",
       "The name org.freedesktop.secrets was not provided by any .service files",
       DbusErrorClass::kOther},
      {"org.freedesktop.Secret.Error.IsLocked", "Cannot get secret of a locked object",
       DbusErrorClass::kOther},
      {"org.freedesktop.DBus.Error.NoReply",
       "Message recipient disconnected from message bus "
       "without replying",
       DbusErrorClass::kOther},
      {"", "Timeout was reached", DbusErrorClass::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_EQ(ClassifyDbusError(c.name, c.text), c.want);
    const Error e = DbusError(c.name, c.text);
    EXPECT_EQ(e.message(), c.text);
    EXPECT_EQ(e.Is<ErrGone>(), c.want == DbusErrorClass::kGone);
    EXPECT_EQ(e.Is<ErrSessionFailed>(), c.want == DbusErrorClass::kSessionFailed);
  }
}

// A key exchange that fails leaves no session, whatever the provider says;
// the same texts from another call keep their own class.
TEST(ClassifyDbusError, AnyFailureToOpenTheSessionIsTheSessions) {
  const struct {
    const char* name;
    const char* text;
    DbusErrorClass call;
  } cases[] = {
      {"org.freedesktop.DBus.Error.Failed", "Client public key size is invalid",
       DbusErrorClass::kOther},
      {"org.freedesktop.DBus.Error.NotSupported", "Algorithm not supported",
       DbusErrorClass::kOther},
      {"org.freedesktop.DBus.Error.UnknownObject", "No such object path '/org/freedesktop/secrets'",
       DbusErrorClass::kGone},
      {"", "unknown error", DbusErrorClass::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_EQ(ClassifyDbusError(c.name, c.text, DbusExchange::kOpenSession),
              DbusErrorClass::kSessionFailed);
    EXPECT_EQ(ClassifyDbusError(c.name, c.text), c.call);
    const Error e = DbusError(c.name, c.text, DbusExchange::kOpenSession);
    EXPECT_EQ(e.message(), c.text);
    EXPECT_TRUE(e.Is<ErrSessionFailed>());
  }
  // What the session itself did, with no D-Bus error to say it.
  EXPECT_EQ(SecretNotEncoded().message(), "the Secret Service session could not encode the secret");
  EXPECT_EQ(SecretNotSent().message(), "the Secret Service sent no secret");
  EXPECT_TRUE(SecretNotEncoded().Is<ErrSessionFailed>());
  EXPECT_TRUE(SecretNotSent().Is<ErrSessionFailed>());
}

// Another program replaces and removes credentials while this one reads:
// an item named by a search or a keyring's list and removed before it is
// read was not there. Each read still answers with what is there.
TEST_F(SecretServiceRulesTest, ItemsRemovedWhileReadingWereNotThere) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "old"}}, "p-old");
  api_.Add("/c/login", {{"service", "svc"}, {"username", "new"}}, "p-new");
  api_.Add("/c/login", {{"service", "other"}, {"username", "u"}}, "p");
  SecretService& store = Store(false);
  // The other program's replacement removes the older item just after
  // this one's search (or list) named it.
  const auto remove_at = [this](const std::string& call, const std::string& path) {
    api_.between_calls = [this, call, path](const std::string& name) {
      if (name != call) return;
      std::erase_if(api_.items, [&](const auto& i) { return i.path == path; });
      api_.between_calls = nullptr;
    };
  };
  const std::string older = api_.items[0].path;

  remove_at("Items", older);  // its secret asked for: the search is made again
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "p-new");
  EXPECT_EQ(std::count(api_.calls.begin(), api_.calls.end(), "Search"), 2);

  api_.Add("/c/login", {{"service", "svc"}, {"username", "older"}}, "p-older");
  remove_at("Items", api_.items.back().path);  // only its attributes: left out
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "new");

  api_.Add("/c/login", {{"service", "gone"}, {"username", "u"}}, "p");
  remove_at("ItemAttributes", api_.items.back().path);
  EXPECT_THAT(store.List().value_or(std::vector<std::string>{"<failed>"}),
              ElementsAre("other", "svc"));

  api_.Add("/c/login", {{"service", "svc"}, {"username", "older"}}, "p-older");
  remove_at("DeleteItem", api_.items.back().path);  // removed by the other: done
  EXPECT_TRUE(store.Delete("svc").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("other=p"));
}

// A write stores the new item before it removes the older ones, so a
// removal that fails (or never comes) leaves the new one, which reads
// answer with, and the next write removes the rest.
TEST_F(SecretServiceRulesTest, AWriteRemovesTheOlderItemsOnlyAfterIt) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "amy"}}, "old");
  api_.confirm_removal = true;  // and no one to confirm it
  SecretService& store = Store(false);
  const auto added = store.Add("svc", "bob", "new");
  ASSERT_TRUE(added.has_value()) << added.error().message();
  EXPECT_EQ(added->old_not_removed.value_or(Error::New("<none>")).message(),
            "failed to delete credential for 'svc': the Secret Service provider asks to confirm "
            "the removal of the item; run the command from a terminal of the desktop session to "
            "confirm it in the provider's dialog, or let the provider remove items without "
            "asking (KeePassXC: Settings, Secret Service Integration, \"Confirm when clients "
            "request entry deletion\")");
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=old", "svc=new"));
  const auto written = std::find(api_.calls.begin(), api_.calls.end(), "CreateItem");
  const auto removal = std::find(api_.calls.begin(), api_.calls.end(), "DeleteItem");
  EXPECT_LT(written, removal);
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "new");
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "bob");

  api_.confirm_removal = false;
  const auto again = store.Add("svc", "bob", "newer");
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_FALSE(again->old_not_removed);
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=newer"));
}

// A provider that does not name the item it wrote: the new item stays, the
// service's older ones go, whether they have the write's attributes or
// another tool's.
TEST_F(SecretServiceRulesTest, WriteThatTheProviderDoesNotName) {
  const Attributes ours = {
      {"service", "svc"}, {"username", "me"}, {"xdg:schema", "quorvel.Credential"}};
  const Attributes ours_else = {
      {"service", "else"}, {"username", "me"}, {"xdg:schema", "quorvel.Credential"}};
  struct Case {
    const char* name;
    std::vector<std::pair<Attributes, std::string>> items;
  };
  const Case cases[] = {
      {"beside ours",
       {{ours, "old"},
        {{{"service", "svc"}, {"username", "other"}}, "other-pw"},
        {ours_else, "kept"}}},
      {"new item", {{{{"service", "svc"}, {"username", "me"}}, "old"}, {ours_else, "kept"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.names_written_items = false;
    for (const auto& [attributes, secret] : c.items) api.Add("/c/login", attributes, secret);
    SecretService store(api, Interaction{});
    const auto added = store.Add("svc", "me", "new");
    ASSERT_TRUE(added.has_value()) << added.error().message();
    EXPECT_FALSE(added->old_not_removed);
    EXPECT_THAT(api.Secrets(), UnorderedElementsAre("svc=new", "else=kept"));
    // Found by a search, then read back.
    const auto written = std::find(api.calls.begin(), api.calls.end(), "CreateItem");
    EXPECT_THAT(std::vector<std::string>(written, written + 3),
                ElementsAre("CreateItem", "Search", "Items"));
    EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "me");
    EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "new");
  }
}

// The same, when the search for the item written fails: which item is the
// new one is then unknown, so none is removed, which the run is told as a
// removal that failed. Reads answer with the one written last; the next
// write removes the others.
TEST_F(SecretServiceRulesTest, WriteThatTheProviderDoesNotNameNorASearchFinds) {
  api_.Add("/c/login",
           {{"service", "svc"}, {"username", "me"}, {"xdg:schema", "quorvel.Credential"}}, "old");
  api_.Add("/c/login", {{"service", "svc"}, {"username", "other"}}, "other-pw");
  api_.names_written_items = false;
  api_.fail_in = {"Search#2"};  // the first finds the items the write replaces
  SecretService& store = Store(false);
  const auto added = store.Add("svc", "me", "new");
  ASSERT_TRUE(added.has_value()) << added.error().message();
  ASSERT_TRUE(added->old_not_removed);
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=old", "svc=other-pw", "svc=new"));
  EXPECT_THAT(api_.calls, Not(Contains("DeleteItem")));
  api_.fail_in.clear();
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "new");
  ASSERT_TRUE(store.Add("svc", "me", "newer").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=newer"));
}

// Only a secret needs the encrypted session: what reads none opens none, and
// one session serves a backend's operations.
TEST_F(SecretServiceRulesTest, SessionOnlyWhereASecretTravels) {
  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
  SecretService& store = Store(false);
  ASSERT_TRUE(store.IsAvailable().has_value());
  EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "a");
  ASSERT_TRUE(store.List().has_value());
  EXPECT_TRUE(IsNotFound(store.GetPassword("missing").error()));
  EXPECT_TRUE(IsNotFound(store.Delete("missing").error()));
  ASSERT_TRUE(store.Delete("svc").has_value());
  EXPECT_THAT(api_.calls, Not(Contains("OpenSession")));

  api_.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "pw");
  ASSERT_TRUE(store.Add("svc", "b", "new").has_value());
  EXPECT_EQ(std::count(api_.calls.begin(), api_.calls.end(), "OpenSession"), 1);
}

// A session that failed is replaced once: a read is simply made again; a
// write whose outcome is unknown looks first, in the new session, and writes
// again only when the item does not hold the new secret. A second failure
// is reported, as a session failure the service could not get past.
TEST_F(SecretServiceRulesTest, SessionFailuresAreCuredByANewSession) {
  using enum SessionFault;
  struct Case {
    const char* name;
    bool write;
    std::vector<SessionFault> sessions;
    std::string error;  // empty: it succeeds
    int writes;         // CreateItem calls
  };
  const std::string add = "failed to add credential for 'svc': ";
  const std::string read = "failed to read credential for 'svc': ";
  const Case cases[] = {
      {"read, open fails", false, {kOpenFails}, "", 0},
      {"read, keys differ", false, {kKeyMismatch}, "", 0},
      {"read, session lost", false, {kLost}, "", 0},
      {"read, open fails twice",
       false,
       {kOpenFails, kOpenFails},
       read + "Secret Service unavailable: Client public key size is invalid",
       0},
      {"read, keys differ twice",
       false,
       {kKeyMismatch, kKeyMismatch},
       read + "the Secret Service sent no secret",
       0},
      {"read, lost then keys differ",
       false,
       {kLost, kKeyMismatch},
       read + "the Secret Service sent no secret",
       0},
      {"write, open fails", true, {kOpenFails}, "", 1},
      {"write, nothing written", true, {kLost}, "", 2},
      {"write, written but not said", true, {kLostAfterWrite}, "", 1},
      // KWallet leaves an item without a secret: written over in place.
      {"write, item made without its secret", true, {kLostMidWrite}, "", 2},
      {"write, garbage written", true, {kKeyMismatch}, "", 2},
      {"write, lost twice", true, {kLost, kLost}, add + "Can't find session /session/1", 1},
      {"write, open fails twice",
       true,
       {kOpenFails, kOpenFails},
       add + "Secret Service unavailable: Client public key size is invalid",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}, {"xdg:schema", "other"}}, "old");
    api.sessions = c.sessions;
    SecretService store(api, Interaction{}, std::chrono::milliseconds(2000));
    std::optional<Error> error;
    if (c.write) {
      if (auto added = store.Add("svc", "b", "new"); !added) error = added.error();
      if (!error) {
        EXPECT_THAT(api.Secrets(), ElementsAre("svc=new"));
      }
    } else {
      auto password = store.GetPassword("svc");
      if (!password) error = password.error();
      if (!error) {
        EXPECT_EQ(*password, "old");
      }
    }
    EXPECT_EQ(error ? error->message() : "", c.error);
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "CreateItem"), c.writes);
    // Two sessions, never a third.
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "OpenSession"), 2);
    if (error) {
      EXPECT_TRUE(error->Is<ErrSessionFailed>());
    }
  }
}

// A write is read back in its session. KWallet stores the garbage that a
// session with mismatched keys makes of a secret, and says nothing (the
// secret read back in such a session does not arrive): the item is written
// again in a new session, which looks first, and when that fails too, the
// new item is removed and the failure says what is left: never written in
// place, also beside an old item with the same attributes.
TEST_F(SecretServiceRulesTest, AGarbledWriteIsCaughtByReadingItBack) {
  using enum SessionFault;
  const std::string twice =
      "failed to add credential for 'svc': the secret could not be read back after the write, "
      "also after a second write in a new session";
  struct Case {
    const char* name;
    std::vector<SessionFault> sessions;
    bool padding_valid;
    Attributes old;     // the item before, if any
    std::string error;  // empty: it succeeds
    std::vector<std::string> after;
    int writes;
  };
  const Attributes other = {{"service", "svc"}, {"username", "a"}};
  const Attributes same = {
      {"service", "svc"}, {"username", "b"}, {"xdg:schema", "quorvel.Credential"}};
  const Case cases[] = {
      {"garbage stored", {kKeyMismatch}, true, other, "", {"svc=new"}, 2},
      {"garbage refused", {kKeyMismatch}, false, other, "", {"svc=new"}, 2},
      {"garbage stored twice",
       {kKeyMismatch, kKeyMismatch},
       true,
       other,
       twice + "; the item written was removed, and the previous credential is kept",
       {"svc=old"},
       2},
      {"garbage stored twice, nothing before",
       {kKeyMismatch, kKeyMismatch},
       true,
       {},
       twice + "; the item written was removed",
       {},
       2},
      {"garbage stored twice beside an old item with the same attributes",
       {kKeyMismatch, kKeyMismatch},
       true,
       same,
       twice + "; the item written was removed, and the previous credential is kept",
       {"svc=old"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    if (!c.old.empty()) api.Add("/c/login", c.old, "old");
    api.sessions = c.sessions;
    api.padding_valid = c.padding_valid;
    SecretService store(api, Interaction{});
    const auto added = store.Add("svc", "b", "new");
    EXPECT_EQ(added ? "" : added.error().message(), c.error);
    EXPECT_EQ(api.Secrets(), c.after);
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "CreateItem"), c.writes);
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "OpenSession"), 2);
  }
}

// The read-back never asks a person: KeePassXC confirms reads by its
// defaults, also of the item just written, so there it is left out.
TEST_F(SecretServiceRulesTest, NoReadBackWhereThatWouldAskAPerson) {
  api_.provider = "keepassxc";
  api_.prompts_for_changes = true;
  SecretService& store = Store(true);
  ASSERT_TRUE(store.Add("svc", "b", "new").has_value());
  EXPECT_THAT(api_.Secrets(), ElementsAre("svc=new"));
  const auto written = std::find(api_.calls.begin(), api_.calls.end(), "CreateItem");
  EXPECT_THAT(std::vector<std::string>(written, api_.calls.end()), Not(Contains("Items")));
  EXPECT_EQ(Notices(), "");
}

// A write whose call timed out may have been done after all (a provider that
// was slow, not gone): a look in an operation of its own, with a new time
// limit, says what is known.
TEST_F(SecretServiceRulesTest, AWriteThatTimedOutIsLookedFor) {
  const std::string add = "failed to add credential for 'svc': no answer within 200 ms";
  struct Case {
    const char* name;
    std::vector<std::string> hang_in;
    bool hang_after_work;
    bool old;
    std::string error;  // empty: stored
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"stored after all", {"CreateItem"}, true, true, "", {"svc=new"}},
      {"not stored",
       {"CreateItem"},
       false,
       true,
       add + "; a look afterwards found it not stored, and the previous credential is kept",
       {"svc=old"}},
      {"not stored, nothing before",
       {"CreateItem"},
       false,
       false,
       add + "; a look afterwards found it not stored",
       {}},
      {"the look times out too",
       {"CreateItem", "Search#2"},
       false,
       true,
       add + "; whether it was stored is unknown: no answer within 200 ms",
       {"svc=old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    if (c.old) api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
    api.hang_in = c.hang_in;
    api.hang_after_work = c.hang_after_work;
    SecretService store(api, Interaction{}, std::chrono::milliseconds(200));
    const auto added = store.Add("svc", "b", "new");
    EXPECT_EQ(added ? "" : added.error().message(), c.error);
    EXPECT_EQ(api.Secrets(), c.after);
    // The look starts anew, as its own operation.
    const auto written = std::find(api.calls.begin(), api.calls.end(), "CreateItem");
    ASSERT_NE(written, api.calls.end());
    EXPECT_EQ(written[1], "Connect");
  }
}

// What set says after a write that timed out, or whose older items stayed:
// the run as a person sees it, on the backend over the provider in memory.
TEST(SecretServiceSet, SaysWhatAWriteLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> hang_in;
    bool hang_after_work;
    bool confirm_removal;
    int status;
    std::string err;
  };
  const std::string failed = "*** failed to add credential for 'svc': no answer within 200 ms; ";
  const Case cases[] = {
      {"stored after all", {"CreateItem"}, true, false, 0, "stored 'svc' (account: b)\n"},
      {"not stored",
       {"CreateItem"},
       false,
       false,
       1,
       failed + "a look afterwards found it not stored, and the previous credential is kept\n"},
      {"unknown",
       {"CreateItem", "Search#3"},
       false,
       false,
       1,
       failed + "whether it was stored is unknown: no answer within 200 ms\n"},
      {"older item kept",
       {},
       false,
       true,
       0,
       "warning: could not remove old credential: failed to delete credential for 'svc': the "
       "Secret Service provider asks to confirm the removal of the item; run the command from a "
       "terminal of the desktop session to confirm it in the provider's dialog, or let the "
       "provider remove items without asking (KeePassXC: Settings, Secret Service Integration, "
       "\"Confirm when clients request entry deletion\")\nstored 'svc' (account: b)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
    api.hang_in = c.hang_in;
    api.hang_after_work = c.hang_after_work;
    api.confirm_removal = c.confirm_removal;
    cmd::BackendSelector saved = std::move(cmd::backendSelector);
    cmd::backendSelector = [&api](platform::Io&) -> Result<std::unique_ptr<Backend>> {
      return std::make_unique<SecretService>(api, Interaction{}, std::chrono::milliseconds(200));
    };
    const cmd::Commands tree;
    platform::FakeIo io;
    EXPECT_EQ(cli::Execute(tree.rootCmd, {"set", "-y", "svc", "b", "new"}, io.io), c.status);
    EXPECT_EQ(io.out.text(), "");
    EXPECT_EQ(io.err.text(), c.err);
    cmd::backendSelector = std::move(saved);
    cmd::b.reset();
  }
}

// A call that never returns is cancelled at the operation's limit, and the
// next operation has a limit of its own.
TEST_F(SecretServiceRulesTest, TimeLimitEndsAHangingCall) {
  api_.Add("/c/login", {{"service", "svc"}}, "pw");
  api_.hang_in = {"Search"};
  SecretService store(api_, Interaction{}, std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  const auto password = store.GetPassword("svc");
  EXPECT_EQ(MessageOf(password), "failed to read credential for 'svc': no answer within 200 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(password.error().Is<ErrTimedOut>());
  EXPECT_EQ(password.error().Find<ErrTimedOut>()->Limit, std::chrono::milliseconds(200));
  api_.hang_in = {"ItemAttributes"};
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
      {"kwalletd5", {"kwalletmanager5", "seahorse"}, "kwalletmanager5", ""},
      {"kwalletd5",
       {"seahorse"},
       "",
       "could not open the keyring window: kwalletmanager5 was not found on PATH; install the "
       "kwalletmanager package"},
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

// The Secret Service backend beside other programs that change the same
// credentials: writers that never remove what another wrote after their
// search, turns between runs of this program, reads and lists that an item
// being replaced does not fool, and which of several items is the newest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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

// Runs `work` once, the first time the backend enters the call `name`:
// another program's work between two of this one's calls.
void AtCall(FakeApi& api, const std::string& name, std::function<void()> work) {
  api.between_calls = [&api, name, work = std::move(work)](const std::string& call) {
    if (call != name) return;
    // A copy: clearing the hook destroys this function.
    const std::function<void()> run = work;
    api.between_calls = nullptr;
    run();
  };
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

// Two writers of one service, the second run whole at each point of the
// first (as a program that takes no turns would): each removes only what
// its own search found before its write, so the item written last stays,
// and reads answer with it. An overwrite in place by the second would be
// removed by the first as "older", and leave nothing.
TEST(SecretServiceSideBySide, TheItemWrittenLastStays) {
  struct Case {
    const char* point;    // the first writer's call before which the other runs
    const char* account;  // the other's account
    const char* last;     // the password written last
  };
  const Case cases[] = {
      {"Items", "a", "first"},      {"Items", "b", "first"},       {"CreateItem", "a", "first"},
      {"CreateItem", "b", "first"}, {"DeleteItem", "a", "second"}, {"DeleteItem", "b", "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + ", account " + c.account);
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
    SecretService first(api, Interaction{});
    SecretService second(api, Interaction{});
    AtCall(api, c.point, [&] {
      const auto added = second.Add("svc", c.account, "second");
      ASSERT_TRUE(added.has_value()) << added.error().message();
    });
    const auto added = first.Add("svc", "b", "first");
    ASSERT_TRUE(added.has_value()) << added.error().message();
    EXPECT_FALSE(added->old_not_removed);
    EXPECT_THAT(api.Secrets(), Contains(std::string("svc=") + c.last));
    EXPECT_THAT(api.Secrets(), Not(Contains("svc=old")));
    EXPECT_EQ(first.GetPassword("svc").value_or("<failed>"), c.last);
    // The next write leaves one item.
    ASSERT_TRUE(first.Add("svc", "b", "next").has_value());
    EXPECT_THAT(api.Secrets(), ElementsAre("svc=next"));
  }
}

// A provider never asked to write in place: every write is a new item (the
// fake adds one beside any with the same attributes, as CreateItem without
// "replace" does).
TEST(SecretServiceSideBySide, ASameAccountWriteIsANewItem) {
  FakeApi api;
  SecretService store(api, Interaction{});
  ASSERT_TRUE(store.Add("svc", "a", "one").has_value());
  const std::string first = api.items.at(0).path;
  ASSERT_TRUE(store.Add("svc", "a", "two").has_value());
  ASSERT_EQ(api.items.size(), 1u);
  EXPECT_NE(api.items[0].path, first);
  EXPECT_EQ(api.items[0].secret, "two");
}

// Writes and deletes take the service's turn (the bus name TurnName gives)
// after everything that may ask a person and before their search, and give
// it back; another run that keeps it past the time limit fails the change
// before anything is changed.
TEST(SecretServiceSideBySide, ChangesTakeTurns) {
  const std::string turn = TurnName("svc");
  {
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
    SecretService store(api, Interaction{});
    ASSERT_TRUE(store.Add("svc", "b", "new").has_value());
    EXPECT_THAT(api.turns, ElementsAre("take " + turn, "give " + turn));
    EXPECT_LT(IndexOf(api.calls, "DefaultCollection"), IndexOf(api.calls, "TakeTurn"));
    EXPECT_LT(IndexOf(api.calls, "TakeTurn"), IndexOf(api.calls, "Search"));
    EXPECT_EQ(api.calls.back(), "GiveTurn");
    api.calls.clear();
    ASSERT_TRUE(store.Delete("svc").has_value());
    EXPECT_THAT(api.calls, ElementsAre("Connect", "Collections", "TakeTurn", "Search", "Items",
                                       "DeleteItem", "GiveTurn"));
    // Reads and lists take none.
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "pw");
    api.calls.clear();
    ASSERT_TRUE(store.GetPassword("svc").has_value());
    ASSERT_TRUE(store.List().has_value());
    EXPECT_THAT(api.calls, Not(Contains("TakeTurn")));
  }
  {
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
    api.turns_held_elsewhere = {turn};
    SecretService store(api, Interaction{}, std::chrono::milliseconds(200));
    const std::string held =
        "another run of quorvel was changing this credential and did not finish within 200 ms; "
        "nothing was changed";
    EXPECT_EQ(MessageOf(store.Add("svc", "b", "new")),
              "failed to add credential for 'svc': " + held);
    EXPECT_EQ(MessageOf(store.Delete("svc")), "failed to delete credential for 'svc': " + held);
    EXPECT_THAT(api.Secrets(), ElementsAre("svc=old"));
    EXPECT_THAT(api.calls, Not(Contains("CreateItem")));
    EXPECT_THAT(api.calls, Not(Contains("DeleteItem")));
    EXPECT_THAT(api.turns, IsEmpty());
    // Other services' turns are their own.
    ASSERT_TRUE(store.Add("other", "b", "new").has_value());
  }
}

// A person is asked before the turn is taken, never while it is held: the
// item kept from this program is let in first, then the turn is taken and
// the search made again.
TEST(SecretServiceSideBySide, NoOneIsAskedDuringATurn) {
  FakeApi api;
  api.provider = "keepassxc";
  api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old", true);
  platform::StringWriter notices;
  SecretService person(api, Interaction{true, &notices});
  ASSERT_TRUE(person.Add("svc", "b", "new").has_value());
  EXPECT_THAT(api.Secrets(), ElementsAre("svc=new"));
  EXPECT_LT(IndexOf(api.calls, "WaitPrompt"), IndexOf(api.calls, "TakeTurn"));
  const auto taken = api.calls.begin() + IndexOf(api.calls, "TakeTurn");
  EXPECT_THAT(std::vector<std::string>(taken, api.calls.end()), Not(Contains("Unlock")));

  // One kept from it that appears once the turn is taken is not asked for.
  api.calls.clear();
  AtCall(api, "TakeTurn", [&api] {
    api.Add("/c/login", {{"service", "svc"}, {"username", "c"}}, "theirs", true);
  });
  EXPECT_EQ(MessageOf(person.Add("svc", "b", "newer")),
            "failed to add credential for 'svc': the Secret Service provider has not confirmed "
            "this program's access to the item; run the command from a terminal of the desktop "
            "session to confirm it in the provider's dialog, or let the provider give access "
            "without asking (KeePassXC: Settings, Secret Service Integration, \"Confirm when "
            "passwords are retrieved by clients\")");
  EXPECT_THAT(api.calls, Not(Contains("Unlock")));
  EXPECT_THAT(api.Secrets(), ElementsAre("svc=new", "svc=theirs"));
}

// The names are valid bus names whatever the service, the same in every
// run, and differ between services.
TEST(SecretServiceSideBySide, TurnNames) {
  const std::string cases[] = {
      "", "svc", "SVC", std::string("a\0b", 3), "..", "\xff\xfe", std::string(5000, 'x')};
  std::vector<std::string> names;
  for (const std::string& service : cases) {
    const std::string name = TurnName(service);
    SCOPED_TRACE(name);
    EXPECT_EQ(name.size(), 30u);
    EXPECT_TRUE(name.starts_with("quorvel.Turn.s"));
    EXPECT_TRUE(std::all_of(name.begin() + 14, name.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
    EXPECT_EQ(TurnName(service), name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

// KWallet answers a request for the attributes of an item it is removing
// with none, and no error: an item a search found unlocked that shows none
// is gone, and the search is made again, where the item that replaced it
// answers. Never "not found" while a credential is there.
TEST(SecretServiceSideBySide, AnItemBeingRemovedIsGone) {
  for (const bool secret : {false, true}) {
    SCOPED_TRACE(secret ? "password" : "login");
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "old"}}, "p-old");
    const std::string old = api.items[0].path;
    AtCall(api, "Items", [&api, old] {
      api.Add("/c/login", {{"service", "svc"}, {"username", "new"}}, "p-new");
      api.items[0].attributes.clear();  // being removed
      AtCall(api, "Search", [&api, old] {
        std::erase_if(api.items, [&](const auto& i) { return i.path == old; });
      });
    });
    SecretService store(api, Interaction{});
    const auto read = secret ? store.GetPassword("svc") : store.GetUsername("svc");
    EXPECT_EQ(read.value_or("<failed>"), secret ? "p-new" : "new");
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "Search"), 2);
  }
  // Delete removes what is left.
  FakeApi api;
  api.Add("/c/login", {{"service", "svc"}, {"username", "old"}}, "p-old");
  api.Add("/c/login", {{"service", "svc"}, {"username", "new"}}, "p-new");
  const std::string old = api.items[0].path;
  AtCall(api, "Items", [&api, old] {
    api.items[0].attributes.clear();
    AtCall(api, "Search",
           [&api, old] { std::erase_if(api.items, [&](const auto& i) { return i.path == old; }); });
  });
  SecretService store(api, Interaction{});
  ASSERT_TRUE(store.Delete("svc").has_value());
  EXPECT_THAT(api.Secrets(), IsEmpty());
}

// A delete that succeeds says that the service has no item left, which a
// locked keyring could belie: a provider may leave a locked keyring's items
// out of a search. So the keyrings' locks are asked first, as for a write.
TEST(SecretServiceSideBySide, ADeleteSeesEveryKeyring) {
  FakeApi api;
  api.collections.push_back({"/c/other", "Other", true});
  api.search_skips_locked = true;
  api.Add("/c/login", {{"service", "svc"}}, "p1");
  api.Add("/c/other", {{"service", "svc"}}, "p2");
  SecretService store(api, Interaction{});
  EXPECT_EQ(MessageOf(store.Delete("svc")),
            "failed to delete credential for 'svc': the Secret Service keyring 'Other' is "
            "locked; unlock it and try again");
  EXPECT_THAT(api.Secrets(), ElementsAre("svc=p1", "svc=p2"));
}

// list beside a replacement: an item named by a keyring's list that is gone
// by the time it is read, or shows no attributes, may have been replaced by
// one the list did not name, so the keyrings are read again; a name is left
// out only when a read no longer names any item for it. An item without
// attributes in two reads in a row has none; a store that changes under
// every read fails the list rather than leave a name out.
TEST(SecretServiceSideBySide, ListReadsAgainWhenItemsChange) {
  struct Case {
    const char* name;
    bool empties;  // the replaced item shows no attributes rather than vanish
  };
  for (const Case& c : {Case{"gone", false}, Case{"shows none", true}}) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
    api.Add("/c/login", {{"service", "other"}}, "p");
    AtCall(api, "ItemAttributes", [&api, &c] {
      api.Add("/c/login", {{"service", "svc"}, {"username", "b"}}, "new");
      if (c.empties) {
        api.items[0].attributes.clear();
      } else {
        api.items.erase(api.items.begin());
      }
    });
    SecretService store(api, Interaction{});
    EXPECT_THAT(store.List().value_or(std::vector<std::string>{"<failed>"}),
                ElementsAre("other", "svc"));
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "ItemAttributes"), 2);
  }
  {
    FakeApi api;
    api.Add("/c/login", {}, "no attributes");
    api.Add("/c/login", {{"service", "svc"}}, "p");
    SecretService store(api, Interaction{});
    EXPECT_THAT(store.List().value_or(std::vector<std::string>{"<failed>"}), ElementsAre("svc"));
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "ItemAttributes"), 2);
  }
  {
    FakeApi api;
    api.Add("/c/login", {{"service", "svc"}}, "p");
    // Another program replaces the item at every read.
    api.between_calls = [&api](const std::string& call) {
      if (call != "ItemAttributes") return;
      api.items.erase(api.items.begin());
      api.Add("/c/login", {{"service", "svc"}}, "p");
    };
    SecretService store(api, Interaction{});
    EXPECT_EQ(MessageOf(store.List()),
              "failed to enumerate credentials: the keyrings' items kept changing while they "
              "were read; try again");
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "ItemAttributes"), 4);
  }
}

// Several items written within one second (the providers' times are in
// seconds): our writes' numbers decide, so that an item this program wrote
// earlier never answers; then the order the provider made them in, where it
// numbers its items; an item of ours before another program's.
TEST(SecretServiceSideBySide, TheNewestWithinOneSecond) {
  {
    // set svc alice OLD; set -y svc bob NEW, the removal refused.
    FakeApi api;
    api.confirm_removal = true;
    SecretService store(api, Interaction{});
    ASSERT_TRUE(store.Add("svc", "alice", "OLD").has_value());
    const auto added = store.Add("svc", "bob", "NEW");
    ASSERT_TRUE(added.has_value() && added->old_not_removed);
    for (auto& item : api.items) item.times = {1'700'000'000, 1'700'000'000};
    // Numbered against the order written: only the write's number tells.
    std::swap(api.items[0].path, api.items[1].path);
    EXPECT_EQ(api.items[0].attributes.at("quorvel:sequence"), "1");
    EXPECT_EQ(api.items[1].attributes.at("quorvel:sequence"), "2");
    EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "NEW");
    EXPECT_EQ(store.GetUsername("svc").value_or("<failed>"), "bob");
  }
  struct Item {
    std::string path;
    Attributes extra;  // beside service
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string answers;  // the path of the one that answers
  };
  const Case cases[] = {
      {"numbered paths, as numbers", {{"/c/9", {}}, {"/c/10", {}}}, "/c/10"},
      {"numbered path beats none", {{"/c/x", {}}, {"/c/3", {}}}, "/c/3"},
      {"unnumbered: the smaller account, then path",
       {{"/c/b", {{"username", "zed"}}},
        {"/c/c", {{"username", "amy"}}},
        {"/c/a", {{"username", "amy"}}}},
       "/c/a"},
      {"ours beats another program's",
       {{"/c/1", {{"quorvel:sequence", "4"}}}, {"/c/2", {}}},
       "/c/1"},
      {"the larger number",
       {{"/c/1", {{"quorvel:sequence", "10"}}}, {"/c/2", {{"quorvel:sequence", "9"}}}},
       "/c/1"},
      {"a malformed number counts as none",
       {{"/c/1", {{"quorvel:sequence", "+5"}}}, {"/c/2", {{"quorvel:sequence", "1e9"}}}},
       "/c/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    for (const Item& i : c.items) {
      Attributes attributes = i.extra;
      attributes["service"] = "svc";
      attributes.try_emplace("username", "u");
      api.items.push_back({i.path, "/c/login", attributes, "secret of " + i.path, false, {5, 5}});
    }
    SecretService store(api, Interaction{});
    EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "secret of " + c.answers);
  }
}

// A write's number is one more than the largest the items it replaces
// carry; it never takes part in matching.
TEST(SecretServiceSideBySide, AWritesNumber) {
  FakeApi api;
  api.Add("/c/login", {{"service", "svc"}, {"username", "a"}, {"quorvel:sequence", "41"}}, "p");
  api.Add("/c/login", {{"service", "svc"}, {"username", "b"}, {"quorvel:sequence", "junk"}}, "q");
  SecretService store(api, Interaction{});
  ASSERT_TRUE(store.Add("svc", "c", "new").has_value());
  ASSERT_EQ(api.items.size(), 1u);
  EXPECT_EQ(api.items[0].attributes, (Attributes{{"service", "svc"},
                                                 {"username", "c"},
                                                 {"xdg:schema", "quorvel.Credential"},
                                                 {"quorvel:sequence", "42"}}));
  api.items[0].attributes.erase("quorvel:sequence");
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "new");
}

// set asks only whether a credential exists: the account, no secret, no
// session, and no one is asked to let it at an item whose attributes show.
// An item whose attributes are hidden still cannot be told.
TEST(SecretServiceSideBySide, SetsProbeReadsNoSecret) {
  struct Case {
    const char* name;
    bool hides;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"attributes shown", false, 0, "aborted\n"},
      {"attributes hidden", true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.provider = "keepassxc";
    api.hides_locked_attributes = c.hides;
    api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old", true);
    cmd::BackendSelector saved = std::move(cmd::backendSelector);
    cmd::backendSelector = [&api](platform::Io&) -> Result<std::unique_ptr<Backend>> {
      return std::make_unique<SecretService>(api, Interaction{});
    };
    const cmd::Commands tree;
    platform::FakeIo io;
    io.in.SetInput("n\n");
    EXPECT_EQ(cli::Execute(tree.rootCmd, {"set", "svc", "b", "new"}, io.io), c.status);
    if (c.status == 0) {
      EXPECT_EQ(io.err.text(), "credential for 'svc' already exists. Overwrite? [y/N] " + c.err);
    } else {
      EXPECT_TRUE(io.err.text().starts_with(
          "Error: could not determine whether a credential for 'svc' already exists"));
    }
    EXPECT_THAT(api.calls, Not(Contains("OpenSession")));
    EXPECT_THAT(api.calls, Not(Contains("Unlock")));
    EXPECT_THAT(api.Secrets(), ElementsAre("svc=old"));
    cmd::backendSelector = std::move(saved);
    cmd::b.reset();
  }
}

// After the write made again in a new session, an item that no search can
// name leaves the older items (any may be it). The second write went in
// place of the first, garbled item, this write's own: none is left garbled.
TEST(SecretServiceSideBySide, ASecondWriteThatCannotBeNamed) {
  FakeApi api;
  api.Add("/c/login", {{"service", "svc"}, {"username", "a"}}, "old");
  api.sessions = {SessionFault::kKeyMismatch};
  api.names_written_items = false;
  // The searches: the older items, the first write's item, the look in the
  // new session, the second write's item.
  api.fail_in = {"Search#4"};
  SecretService store(api, Interaction{});
  const auto added = store.Add("svc", "b", "new");
  ASSERT_TRUE(added.has_value()) << added.error().message();
  ASSERT_TRUE(added->old_not_removed);
  EXPECT_EQ(added->old_not_removed->message(),
            "failed to delete credential for 'svc': Message recipient disconnected from message "
            "bus without replying");
  EXPECT_THAT(api.Secrets(), UnorderedElementsAre("svc=old", "svc=new"));
  api.fail_in.clear();
  EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "new");
}

}  // namespace
}  // namespace quorvel::backend

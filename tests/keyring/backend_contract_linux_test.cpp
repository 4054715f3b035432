// The backend contract on the Secret Service of a real provider. Run through
// tests/keyring/with-keyring, with-keepassxc or with-kwallet, which provide a
// private, unlocked one.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "backend/secretservice.h"
#include "contract/backend_contract.h"

namespace quorvel::contract {
namespace {

class NoEnvironment : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string&) const override { return std::nullopt; }
  std::vector<std::string> Entries() const override { return {}; }
};

struct SecretServiceStore {
  static constexpr bool kCaseSensitiveNames = true;
  std::unique_ptr<backend::Backend> Make() {
    return std::make_unique<backend::SecretService>(env, backend::Interaction{},
                                                    std::chrono::seconds(10));
  }
  NoEnvironment env;
};

INSTANTIATE_TYPED_TEST_SUITE_P(SecretService, BackendContract,
                               ::testing::Types<SecretServiceStore>);

// Reads while another program replaces credentials (a write adds the new
// item, then removes the older one): an item removed between the answer that
// named it and the question about it was not there, so no read fails.
TEST(SecretServiceWhileOthersWrite, ReadsNeverFail) {
  NoEnvironment env;
  backend::SecretService reader(env, backend::Interaction{}, std::chrono::seconds(10));
  backend::SecretService writer(env, backend::Interaction{}, std::chrono::seconds(10));
  const std::vector<std::string> services = {"quorvel-race a", "quorvel-race b"};
  for (const std::string& s : services) ASSERT_TRUE(writer.Add(s, "u", "p0").has_value());

  std::atomic<bool> stop = false;
  std::atomic<int> writes = 0;
  std::thread replacing([&] {
    for (int i = 1; !stop; ++i) {
      for (const std::string& s : services) {
        if (writer.Add(s, "u" + std::to_string(i), "p" + std::to_string(i))) ++writes;
      }
    }
  });
  std::vector<std::string> failures;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int reads = 0;
  while (std::chrono::steady_clock::now() < until || writes < 20) {
    if (auto names = reader.List(); !names) failures.push_back("list: " + names.error().message());
    if (auto pw = reader.GetPassword(services[0]); !pw) {
      failures.push_back("password: " + pw.error().message());
    }
    if (auto user = reader.GetUsername(services[1]); !user) {
      failures.push_back("login: " + user.error().message());
    }
    ++reads;
    if (std::chrono::steady_clock::now() > until + std::chrono::seconds(60)) break;
  }
  stop = true;
  replacing.join();
  for (const std::string& s : services) IgnoreError(writer.Delete(s), "cleaning up");
  EXPECT_GE(writes, 20);
  EXPECT_THAT(failures, ::testing::IsEmpty()) << "in " << reads << " rounds of reads";
}

// The provider forgets the encrypted session (KWallet does now and then;
// here the adapter's test hook has it close the session) between a read, a
// search and a write: over the real calls, each gets past it, the read and
// the write in a new session, the search needing none.
TEST(SecretServiceSessionLost, ReadSearchAndWriteGetPastIt) {
  NoEnvironment env;
  const std::unique_ptr<backend::SecretServiceApi> api = backend::NewDbusSecretServiceApi(env);
  backend::SecretService store(*api, backend::Interaction{}, std::chrono::seconds(10));
  const std::string service = "quorvel-session";
  const auto message = [](const auto& result) {
    return result ? std::string("<succeeded>") : result.error().message();
  };
  const auto first = store.Add(service, "u1", "p1");
  ASSERT_TRUE(first.has_value()) << message(first);

  ASSERT_TRUE(backend::CloseSessionOnProvider(*api));
  const auto read = store.GetPassword(service);
  EXPECT_EQ(read.value_or(message(read)), "p1");

  ASSERT_TRUE(backend::CloseSessionOnProvider(*api));
  const auto searched = store.GetUsername(service);
  EXPECT_EQ(searched.value_or(message(searched)), "u1");
  const auto written = store.Add(service, "u2", "p2");
  std::string want_password = "p2";
  if (api->Provider() == "keepassxc") {
    // KeePassXC answers a write in a session it has closed with a dismissed
    // prompt, which no one can tell from a person's answer: the write fails,
    // and the credential before it stays. (It closes no session by itself.)
    EXPECT_EQ(message(written),
              "failed to add credential for 'quorvel-session': the new item was not confirmed: "
              "the dialog was dismissed");
    want_password = "p1";
  } else {
    ASSERT_TRUE(written.has_value()) << message(written);
    EXPECT_FALSE(written->old_not_removed);
  }

  const auto password = store.GetPassword(service);
  EXPECT_EQ(password.value_or(message(password)), want_password);
  EXPECT_TRUE(store.Delete(service).has_value());
}

// The path a change's prompt or reply names: a provider that gives a
// prompt for every change (KeePassXC) answers it by itself here.
std::string Finish(backend::SecretServiceApi& api, const Result<backend::Change>& change) {
  if (!change) return "<failed: " + change.error().message() + ">";
  if (change->prompt.empty()) return change->path;
  if (!api.ShowPrompt(change->prompt)) return "<prompt not shown>";
  auto answer = api.WaitPrompt(std::chrono::seconds(5));
  if (!answer || answer->state != backend::PromptAnswer::kAccepted) return "<prompt unanswered>";
  return answer->paths.empty() ? std::string() : answer->paths.front();
}

bool Remove(backend::SecretServiceApi& api, const std::string& path) {
  auto removed = api.DeleteItem(path);
  if (!removed) return false;
  if (removed->empty()) return true;
  return !Finish(api, backend::Change{{}, *removed}).starts_with("<");
}

// The number that ends a path, where the provider numbers its items; -1
// where it does not (KeePassXC names them by UUID).
long long Number(const std::string& path) {
  const std::string last = path.substr(path.rfind('/') + 1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (last.empty() || last.size() > 18 || !std::all_of(last.begin(), last.end(), digit)) {
    return -1;
  }
  return std::stoll(last);
}

// A write removes, by path, the items its search found before it: a path
// never names a new item, also after the item it named was removed. Writes
// with the same attributes make new items, never one in place of another.
// Where the provider numbers its items, it does so in the order it makes
// them, which "the newest" takes where times tie.
TEST(SecretServiceItems, APathIsNeverReused) {
  NoEnvironment env;
  const std::unique_ptr<backend::SecretServiceApi> api = backend::NewDbusSecretServiceApi(env);
  api->Begin();
  ASSERT_TRUE(api->Connect().has_value());
  ASSERT_TRUE(api->OpenSession().has_value());
  auto keyring = api->DefaultCollection();
  ASSERT_TRUE(keyring.has_value() && !keyring->empty());
  const std::map<std::string, std::string> attributes = {{"service", "quorvel-paths"},
                                                         {"username", "u"}};
  std::vector<std::string> paths;
  for (int round = 0; round < 3; ++round) {
    // Two alike, then both removed: the next ones must not take their paths.
    for (const char* secret : {"one", "two"}) {
      const std::string path = Finish(*api, api->CreateItem(*keyring, attributes, "paths", secret,
                                                            backend::Placement::kBeside));
      ASSERT_FALSE(path.empty() || path.starts_with("<")) << path;
      EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 0) << path << " named again";
      paths.push_back(path);
    }
    auto found = api->Search(attributes);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->unlocked.size() + found->locked.size(), 2u) << "written in place";
    // Each keeps its own secret (KWallet keeps items in entries named by
    // their labels, here the same).
    const std::vector<std::string> made(paths.end() - 2, paths.end());
    auto items = api->Items({.paths = made, .secrets_of = made, .attributes = false, .locked = {}});
    ASSERT_TRUE(items.has_value()) << items.error().message();
    std::vector<std::string> secrets;
    for (const auto& item : *items) {
      secrets.emplace_back(item.secret ? item.secret->Bytes() : "<none>");
    }
    EXPECT_EQ(secrets, (std::vector<std::string>{"one", "two"}));
    for (const std::string& path : found->unlocked) EXPECT_TRUE(Remove(*api, path)) << path;
  }
  std::vector<long long> numbers;
  numbers.reserve(paths.size());
  for (const std::string& path : paths) numbers.push_back(Number(path));
  if (api->Provider() == "keepassxc") {
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), -1), 6);
  } else {
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) && numbers.front() >= 0)
        << ::testing::PrintToString(paths);
  }
}

// A connection of its own to the session bus: another run of the program
// (GDBus gives every object of one process the same shared connection).
class OtherRun {
 public:
  OtherRun() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
  }
  ~OtherRun() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;
  bool Connected() const { return bus_ != nullptr; }
  // RequestName without queueing: 1 taken, 3 held by another.
  guint32 TryTake(const std::string& name) { return Ask("RequestName", name, true); }
  guint32 Give(const std::string& name) { return Ask("ReleaseName", name, false); }

 private:
  guint32 Ask(const char* method, const std::string& name, bool with_flags) {
    constexpr guint32 kDoNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        with_flags ? g_variant_new("(su)", name.c_str(), kDoNotQueue)
                   : g_variant_new("(s)", name.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return 0;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
  }
  GDBusConnection* bus_ = nullptr;
};

// Runs of the program that change one service take turns over the bus: the
// name is held by one at a time, the one waiting gets it as soon as it is
// given back, and a wait that runs out leaves the line and holds nothing.
TEST(SecretServiceTurns, OneRunAtATime) {
  NoEnvironment env;
  const std::unique_ptr<backend::SecretServiceApi> api = backend::NewDbusSecretServiceApi(env);
  api->Begin();
  ASSERT_TRUE(api->Connect().has_value());
  OtherRun other;
  ASSERT_TRUE(other.Connected());
  const std::string turn = backend::TurnName("quorvel-turns");
  using std::chrono::milliseconds;
  constexpr guint32 kTaken = 1, kHeld = 3;

  ASSERT_EQ(other.TryTake(turn), kTaken);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api->TakeTurn(turn, milliseconds(300)).value_or(true), false);
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(300));
  // Another service's turn is its own.
  const std::string own = backend::TurnName("quorvel-turns 2");
  EXPECT_EQ(api->TakeTurn(own, milliseconds(2000)).value_or(false), true);
  api->GiveTurn(own);

  auto waiting =
      std::async(std::launch::async, [&] { return api->TakeTurn(turn, milliseconds(10'000)); });
  EXPECT_EQ(waiting.wait_for(milliseconds(300)), std::future_status::timeout);
  other.Give(turn);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get().value_or(false), true);
  EXPECT_EQ(other.TryTake(turn), kHeld);
  api->GiveTurn(turn);
  EXPECT_EQ(other.TryTake(turn), kTaken);
  other.Give(turn);
}

}  // namespace
}  // namespace quorvel::contract

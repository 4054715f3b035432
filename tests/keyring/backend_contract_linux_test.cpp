// The backend contract on the Secret Service of a real provider. Run through
// tests/keyring/with-keyring, with-keepassxc or with-kwallet, which provide a
// private, unlocked one.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "backend/secretservice.h"
#include "contract/backend_contract.h"

namespace quorvel::contract {
namespace {

// Only where the fixture's bus is: nothing else of this process's.
class NoEnvironment : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "XDG_RUNTIME_DIR") return std::nullopt;
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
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

}  // namespace
}  // namespace quorvel::contract

// The backend contract on the Secret Service of a real provider. Run through
// tests/keyring/with-keyring, with-keepassxc or with-kwallet, which provide a
// private, unlocked one.
#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace quorvel::contract

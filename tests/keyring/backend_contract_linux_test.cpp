// The backend contract on the Secret Service of a real provider. Run through
// tests/keyring/with-keyring, with-keepassxc or with-kwallet, which provide a
// private, unlocked one.
#include <chrono>

#include "backend/secretservice.h"
#include "contract/backend_contract.h"

namespace quorvel::contract {
namespace {

class NoEnvironment : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string&) const override { return std::nullopt; }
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

}  // namespace
}  // namespace quorvel::contract

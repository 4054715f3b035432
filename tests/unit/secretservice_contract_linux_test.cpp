// The backend contract on the Secret Service's rules over the provider in
// memory: the quick loop's check of what the real providers are tested for
// (tests/keyring), also with a session that the provider loses at once.
#include "backend/secretservice.h"
#include "contract/backend_contract.h"
#include "fakes/fake_secret_service.h"

namespace quorvel::contract {
namespace {

struct SecretServiceInMemory {
  static constexpr bool kCaseSensitiveNames = true;
  std::unique_ptr<backend::Backend> Make() {
    return std::make_unique<backend::SecretService>(api, backend::Interaction{});
  }
  fakes::FakeApi api;
};

// KWallet's way, now and then: the first session is gone when a secret is to
// travel in it.
struct SecretServiceLosingASession {
  static constexpr bool kCaseSensitiveNames = true;
  std::unique_ptr<backend::Backend> Make() {
    api.sessions = {fakes::SessionFault::kLost};
    return std::make_unique<backend::SecretService>(api, backend::Interaction{});
  }
  fakes::FakeApi api;
};

using InMemoryProviders = ::testing::Types<SecretServiceInMemory, SecretServiceLosingASession>;
INSTANTIATE_TYPED_TEST_SUITE_P(SecretService, BackendContract, InMemoryProviders);

}  // namespace
}  // namespace quorvel::contract

// The backend contract on the real Credential Manager of the test prefix.
#include "backend/wincred_windows.h"
#include "contract/backend_contract.h"

namespace quorvel::contract {
namespace {

struct CredentialManagerStore {
  // Target names compare without regard to letter case.
  static constexpr bool kCaseSensitiveNames = false;
  std::unique_ptr<backend::Backend> Make() {
    return std::make_unique<backend::CredentialManager>(
        backend::NewSystemCredentialApi(platform::ProcessIo().env));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(CredentialManager, BackendContract,
                               ::testing::Types<CredentialManagerStore>);

}  // namespace
}  // namespace quorvel::contract

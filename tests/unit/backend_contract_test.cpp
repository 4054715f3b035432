// The backend contract on the in-memory store that the command tests use, so
// that what they rely on is what the real stores do.
#include "contract/backend_contract.h"

#include "fakes/fake_backend.h"

namespace quorvel::contract {
namespace {

struct InMemoryStore {
  static constexpr bool kCaseSensitiveNames = true;
  std::unique_ptr<backend::Backend> Make() { return std::make_unique<fakes::FakeBackend>(store); }
  fakes::FakeStore store;
};

INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, BackendContract, ::testing::Types<InMemoryStore>);

}  // namespace
}  // namespace quorvel::contract

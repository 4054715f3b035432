#include "fakes/fake_backend.h"

#include <gtest/gtest.h>

namespace quorvel::fakes {
namespace {

// What the contract suite does not ask of the fake (it runs on the fake as
// on the real stores): that it fails as a test tells it to.
TEST(FakeBackend, FailsAsToldTo) {
  FakeStore store;
  store.credentials["svc"] = {"acct", "pw"};
  store.available_error = backend::Unavailable("locked");
  store.failure = Error::New("broken");
  store.delete_error = Error::New("no delete");
  store.add_results = {std::nullopt};
  FakeBackend b(store);
  EXPECT_TRUE(backend::IsUnavailable(b.IsAvailable().error()));
  EXPECT_EQ(b.GetPassword("svc").error().message(), "broken");
  EXPECT_EQ(b.Delete("svc").error().message(), "no delete");  // its own error first
  EXPECT_EQ(b.List().error().message(), "broken");
  EXPECT_EQ(b.Edit().error().message(), "broken");
  ASSERT_TRUE(b.Add("queued", "", ""));  // the queue decides while it lasts
  EXPECT_EQ(b.Add("x", "", "").error().message(), "broken");
  EXPECT_EQ(store.credentials.size(), 2u);
}

}  // namespace
}  // namespace quorvel::fakes

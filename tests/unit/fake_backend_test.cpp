#include "fakes/fake_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::fakes {
namespace {

using ::testing::ElementsAre;

// The fake keeps the backend contract that the commands rely on.
TEST(FakeBackend, KeepsTheBackendContract) {
  FakeStore store;
  FakeBackend b(store);
  EXPECT_TRUE(b.IsAvailable());
  EXPECT_TRUE(backend::IsNotFound(b.GetPassword("svc").error()));
  EXPECT_TRUE(backend::IsNotFound(b.GetUsername("svc").error()));
  EXPECT_TRUE(backend::IsNotFound(b.Delete("svc").error()));

  ASSERT_TRUE(b.Add("svc", "acct", "pw"));
  ASSERT_TRUE(b.Add("B", "", ""));
  EXPECT_EQ(b.GetUsername("svc").value(), "acct");
  EXPECT_EQ(b.GetPassword("svc").value(), "pw");
  EXPECT_TRUE(backend::IsNotFound(b.GetPassword("SVC").error()));  // exact bytes
  EXPECT_THAT(b.List().value(), ElementsAre("B", "svc"));
  ASSERT_TRUE(b.Delete("svc"));
  EXPECT_THAT(store.credentials, ElementsAre(std::pair<const std::string, Credential>{"B", {}}));
  ASSERT_TRUE(b.Edit());
  EXPECT_EQ(store.calls.back(), "Edit");
}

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

#include "fakes/memory_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::fakes {
namespace {

using ::testing::ElementsAre;

// The fake keeps the backend contract that the commands rely on.
TEST(MemoryBackend, KeepsTheBackendContract) {
  MemoryStore store;
  MemoryBackend b(store);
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
  EXPECT_EQ(store.edits, 1);
}

TEST(MemoryBackend, FailsAsToldTo) {
  MemoryStore store;
  store.credentials["svc"] = {"acct", "pw"};
  store.unavailable = backend::Unavailable("locked");
  store.failure = Error::New("broken");
  MemoryBackend b(store);
  EXPECT_TRUE(backend::IsUnavailable(b.IsAvailable().error()));
  EXPECT_EQ(b.GetPassword("svc").error().message(), "broken");
  EXPECT_EQ(b.Add("x", "", "").error().message(), "broken");
  EXPECT_EQ(b.Delete("svc").error().message(), "broken");
  EXPECT_EQ(b.List().error().message(), "broken");
  EXPECT_EQ(b.Edit().error().message(), "broken");
  EXPECT_EQ(store.credentials.size(), 1u);
}

}  // namespace
}  // namespace quorvel::fakes

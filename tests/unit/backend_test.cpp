#include "backend/backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::backend {
namespace {

using ::testing::ElementsAreArray;

struct DedupeCase {
  const char* name;
  std::vector<std::string> input;
  std::vector<std::string> want;
};

class DedupeSortServicesTest : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(DedupeSortServicesTest, DropsEmptyAndRepeatedNamesAndSortsByBytes) {
  const DedupeCase& c = GetParam();
  const std::vector<std::string> before = c.input;
  EXPECT_THAT(DedupeSortServices(c.input), ElementsAreArray(c.want));
  EXPECT_EQ(c.input, before);  // the input is left as it was
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DedupeSortServicesTest,
    ::testing::Values(DedupeCase{"Empty", {}, {}}, DedupeCase{"OnlyEmptyNames", {"", ""}, {}},
                      DedupeCase{"RepeatsAndEmpty", {"b", "a", "b", ""}, {"a", "b"}},
                      DedupeCase{"CaseIsDistinctAndUpperFirst", {"a", "A"}, {"A", "a"}},
                      DedupeCase{"PrefixFirst", {"ab", "a"}, {"a", "ab"}},
                      // Bytes compare unsigned: multi-byte UTF-8 sorts after all ASCII.
                      DedupeCase{"Utf8AfterAscii",
                                 {"\xc3\xa9t\xc3\xa9", "z", "~"},
                                 {"z", "~", "\xc3\xa9t\xc3\xa9"}},
                      DedupeCase{"WhiteSpaceIsKept", {" a", "a", "a "}, {" a", "a", "a "}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BackendErrors, NotFoundNamesTheServiceAndIsOnlyNotFound) {
  Error e = NotFound("example-service");
  EXPECT_EQ(e.message(), "did not find credentials for 'example-service'");
  ASSERT_TRUE(IsNotFound(e));
  EXPECT_EQ(e.Find<ErrNotFound>()->Service, "example-service");
  EXPECT_FALSE(IsUnavailable(e));
}

TEST(BackendErrors, UnavailableMessageIsTheReasonUnchanged) {
  const std::string reason = "Windows Credential Manager unavailable: it's gone";
  Error e = Unavailable(reason);
  EXPECT_EQ(e.message(), reason);
  ASSERT_TRUE(IsUnavailable(e));
  EXPECT_EQ(e.Find<ErrUnavailable>()->Reason, reason);
  EXPECT_FALSE(IsNotFound(e));
}

TEST(BackendErrors, ClassesAreFoundThroughWrapping) {
  Error inner = Unavailable("store locked");
  Error outer = Error::WithCause("probe", inner);
  EXPECT_EQ(outer.message(), "probe: store locked");
  EXPECT_TRUE(IsUnavailable(outer));
  EXPECT_FALSE(IsNotFound(outer));
  EXPECT_TRUE(IsNotFound(Error::WithCause("x", NotFound("s"))));
}

TEST(BackendErrors, UnavailableWithACauseKeepsIt) {
  const Error cause = Error::New("the library is gone");
  Error e = Unavailable("Windows Credential Manager unavailable", cause);
  EXPECT_EQ(e.message(), "Windows Credential Manager unavailable: the library is gone");
  ASSERT_TRUE(IsUnavailable(e));
  EXPECT_EQ(e.Find<ErrUnavailable>()->Reason, e.message());
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "the library is gone");
  // A cause of either class is still found beneath.
  EXPECT_TRUE(IsNotFound(Unavailable("listing", NotFound("svc"))));
}

struct StoreFailureCase {
  StoreOp op;
  const char* want;
  bool unavailable;
};

TEST(BackendErrors, StoreFailureSaysWhatFailedAndKeepsTheCause) {
  const StoreFailureCase cases[] = {
      {StoreOp::kRead, "failed to read credential for 'my svc': Access is denied.", true},
      {StoreOp::kDelete, "failed to delete credential for 'my svc': Access is denied.", true},
      // A failed write is neither "absent" nor "unavailable" to callers.
      {StoreOp::kAdd, "failed to add credential for 'my svc': Access is denied.", false},
  };
  const Error cause = Error::New("Access is denied.");
  for (const StoreFailureCase& c : cases) {
    SCOPED_TRACE(c.want);
    Error e = StoreFailure(c.op, "my svc", cause);
    EXPECT_EQ(e.message(), c.want);
    EXPECT_EQ(IsUnavailable(e), c.unavailable);
    EXPECT_FALSE(IsNotFound(e));
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->message(), "Access is denied.");
  }
}

}  // namespace
}  // namespace quorvel::backend

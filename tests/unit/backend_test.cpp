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
  Error outer = Error::Wrap("probe: " + inner.message(), inner);
  EXPECT_TRUE(IsUnavailable(outer));
  EXPECT_FALSE(IsNotFound(outer));
  EXPECT_TRUE(IsNotFound(Error::Wrap("x", NotFound("s"))));
}

}  // namespace
}  // namespace quorvel::backend

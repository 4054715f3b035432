#include "base/error.h"

#include <gtest/gtest.h>

#include "backend/backend.h"

namespace quorvel {
namespace {

TEST(Error, WrapKeepsMessageAndFindsClassAnywhereInChain) {
  Error nf = backend::NotFound("svc");
  Error outer = Error::Wrap("probe failed: " + nf.message(), nf);
  Error outermost = Error::Wrap("again: " + outer.message(), outer);
  EXPECT_EQ(outermost.message(), "again: probe failed: did not find credentials for 'svc'");
  ASSERT_TRUE(outermost.Is<backend::ErrNotFound>());
  EXPECT_EQ(outermost.Find<backend::ErrNotFound>()->Service, "svc");
  EXPECT_FALSE(outermost.Is<backend::ErrUnavailable>());
  EXPECT_EQ(outermost.cause()->message(), outer.message());
}

TEST(Error, PlainErrorHasNoClassAndNoCause) {
  Error e = Error::New("boom");
  EXPECT_EQ(e.message(), "boom");
  EXPECT_EQ(e.cause(), nullptr);
  EXPECT_FALSE(backend::IsNotFound(e));
  EXPECT_FALSE(backend::IsUnavailable(e));
}

TEST(Error, ResultCarriesValueOrError) {
  Result<int> ok = 7;
  Result<int> bad = Fail("nope");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 7);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "nope");
}

}  // namespace
}  // namespace quorvel

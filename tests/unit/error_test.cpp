#include "base/error.h"

#include <gtest/gtest.h>

#include "backend/backend.h"

namespace quorvel {
namespace {

TEST(Error, WithCausePutsContextBeforeTheCauseAndKeepsTheWholeChain) {
  Error nf = backend::NotFound("svc");
  Error outer = Error::WithCause("probe failed", nf);
  Error outermost = Error::WithCause("again", outer);
  EXPECT_EQ(outer.message(), "probe failed: did not find credentials for 'svc'");
  EXPECT_EQ(outermost.message(), "again: probe failed: did not find credentials for 'svc'");
  ASSERT_TRUE(outermost.Is<backend::ErrNotFound>());
  EXPECT_EQ(outermost.Find<backend::ErrNotFound>()->Service, "svc");
  EXPECT_FALSE(outermost.Is<backend::ErrUnavailable>());
  ASSERT_NE(outermost.cause(), nullptr);
  EXPECT_EQ(outermost.cause()->message(), outer.message());
}

// A class of its own whose message is made from its arguments.
class ErrCode : public ErrorNode {
 public:
  ErrCode(int code, std::string text) : ErrorNode(std::move(text)), Code(code) {}
  const int Code;
};

TEST(Error, WithCauseOfAClassGivesTheClassAndKeepsTheCause) {
  Error cause = Error::Make<ErrCode>(5, "access denied");
  Error e = Error::WithCause<ErrCode>("reading", cause, 7);
  EXPECT_EQ(e.message(), "reading: access denied");
  EXPECT_EQ(e.Find<ErrCode>()->Code, 7);  // the outer one is found first
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(dynamic_cast<const ErrCode*>(e.cause())->Code, 5);
}

TEST(Error, MakeWithCauseKeepsItsOwnMessageAndTheCause) {
  Error cause = Error::Make<ErrCode>(5, "access denied");
  Error e = Error::MakeWithCause<ErrCode>(cause, 7, "access denied; nothing was read");
  EXPECT_EQ(e.message(), "access denied; nothing was read");
  EXPECT_EQ(e.Find<ErrCode>()->Code, 7);
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(dynamic_cast<const ErrCode*>(e.cause())->Code, 5);
}

TEST(Error, PlainErrorHasNoClassAndNoCause) {
  Error e = Error::New("boom");
  EXPECT_EQ(e.message(), "boom");
  EXPECT_EQ(e.cause(), nullptr);
  EXPECT_FALSE(backend::IsNotFound(e));
  EXPECT_FALSE(backend::IsUnavailable(e));
}

}  // namespace
}  // namespace quorvel

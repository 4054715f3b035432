#include "platform/args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ArgumentsFromUtf16, DropsProgramNameAndConvertsEachWord) {
  const char16_t* argv[] = {u"C:\\bin\\quörvel.exe", u"set", u"Ünïcødé 😀", u"", u"a\"b c"};
  EXPECT_THAT(ArgumentsFromUtf16(5, argv),
              ElementsAre("set", "Ünïcødé \xF0\x9F\x98\x80", "", "a\"b c"));
}

TEST(ArgumentsFromUtf16, KeepsUnpairedSurrogatesAsTheirOwnSequence) {
  const char16_t lone_high[] = {u'x', 0xD83D, u'y', 0};
  const char16_t lone_low[] = {0xDE00, 0};
  const char16_t* argv[] = {u"quorvel", lone_high, lone_low};
  EXPECT_THAT(ArgumentsFromUtf16(3, argv), ElementsAre("x\xED\xA0\xBDy", "\xED\xB8\x80"));
}

TEST(ArgumentsFromUtf16, NoWordsAfterProgramName) {
  const char16_t* argv[] = {u"quorvel", nullptr};
  EXPECT_THAT(ArgumentsFromUtf16(1, argv), IsEmpty());
  EXPECT_THAT(ArgumentsFromUtf16(0, argv), IsEmpty());
  EXPECT_THAT(ArgumentsFromUtf16(0, nullptr), IsEmpty());
}

}  // namespace
}  // namespace quorvel::platform

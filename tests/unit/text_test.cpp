#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::text {
namespace {

constexpr char16_t kFFFD = 0xFFFD;

struct ToUtf16Case {
  const char* name;
  std::string utf8;
  std::u16string want;
};

// Utf16Length counts what ToUtf16 gives, so both are checked on each case.
TEST(ToUtf16, ConvertsValidTextAndReplacesEachInvalidByte) {
  const std::vector<ToUtf16Case> cases = {
      {"empty", "", u""},
      {"ascii", "svc-1 @x", u"svc-1 @x"},
      {"two-byte", "\xC3\xA9", {0x00E9}},
      {"three-byte", "\xE2\x82\xAC", {0x20AC}},
      {"four-byte becomes a pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"lone high surrogate", "\xED\xA0\x80", {0xD800}},
      {"lone low surrogate", "a\xED\xBF\xBF", {u'a', 0xDFFF}},
      {"encoded replacement char", "\xEF\xBF\xBD", {kFFFD}},
      {"overlong two-byte", "\xC0\x80", {kFFFD, kFFFD}},
      {"overlong three-byte", "\xE0\x80\xAF", {kFFFD, kFFFD, kFFFD}},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", {kFFFD, kFFFD, kFFFD, kFFFD}},
      {"stray continuation", "a\x80z", {u'a', kFFFD, u'z'}},
      {"truncated at end", "a\xE2\x82", {u'a', kFFFD, kFFFD}},
      {"truncated before ascii", "\xF0\x9F\x98x", {kFFFD, kFFFD, kFFFD, u'x'}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},
      {"F5 lead byte", "\xF5\x80\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},
      {"FF byte", "\xFFz", {kFFFD, u'z'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ToUtf16(c.utf8);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(Utf16Length(c.utf8), c.want.size());
  }
}

TEST(ToUtf16, TextWithNulFailsAsInvalidArgument) {
  for (std::string_view s : {std::string_view("\0", 1), std::string_view("svc\0x", 5)}) {
    auto got = ToUtf16(s);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "invalid argument");
  }
}

struct ToUtf8Case {
  const char* name;
  std::u16string utf16;
  std::string want;
};

TEST(ToUtf8, JoinsPairsKeepsLoneSurrogatesAndStopsAtNul) {
  const std::vector<ToUtf8Case> cases = {
      {"empty", u"", ""},
      {"ascii", u"svc-1 @x", "svc-1 @x"},
      {"two-byte", {0x00E9}, "\xC3\xA9"},
      {"three-byte", {0x20AC}, "\xE2\x82\xAC"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {"lone high", {0xD800}, "\xED\xA0\x80"},
      {"lone low", {0xDC00}, "\xED\xB0\x80"},
      {"high then ascii", {0xD83D, u'x'}, "\xED\xA0\xBDx"},
      {"low before high", {0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
      {"stops at first nul", {u'a', 0, u'b'}, "a"},
      {"nul between a pair", {0xD83D, 0, 0xDE00}, "\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(std::u16string_view(c.utf16)), c.want);
  }
}

TEST(ToUtf8, PointerFormReadsToTerminatorAndNullIsEmpty) {
  EXPECT_EQ(ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  const char16_t text[] = {u'h', 0x00E9, 0xD83D, 0xDE00, 0, u'x', 0};
  EXPECT_EQ(ToUtf8(text), "h\xC3\xA9\xF0\x9F\x98\x80");
}

// What the store hands back must come out as the bytes that went in, lone
// surrogates included.
TEST(Text, RoundTripKeepsValidTextAndLoneSurrogates) {
  for (std::string s : {"plain", "Ünïcødé", "日本", "\xF0\x9F\x98\x80", "a\xED\xA0\x80z",
                        "\xED\xB0\x80", "\xED\xBF\xBF\xED\xA0\x80"}) {
    SCOPED_TRACE(s);
    auto wide = ToUtf16(s);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(ToUtf8(*wide), s);
  }
}

TEST(DecodeRune, TakesOneSequenceOrOneInvalidByte) {
  struct Case {
    std::string in;
    Rune strict;
    Rune with_surrogates;
  };
  const Case cases[] = {
      {"a\xC3", {U'a', 1, true}, {U'a', 1, true}},
      {"\xC3\xA9z", {0xE9, 2, true}, {0xE9, 2, true}},
      {"\xF0\x9F\x98\x80", {0x1F600, 4, true}, {0x1F600, 4, true}},
      {"\xED\xA0\x80", {0xED, 1, false}, {0xD800, 3, true}},
      {"\xC0\x80", {0xC0, 1, false}, {0xC0, 1, false}},          // overlong
      {"\xF4\x90\x80\x80", {0xF4, 1, false}, {0xF4, 1, false}},  // past U+10FFFF
      {"\xE2\x82", {0xE2, 1, false}, {0xE2, 1, false}},          // truncated
      {"\x80", {0x80, 1, false}, {0x80, 1, false}},
  };
  const auto same = [](const Rune& a, const Rune& b) {
    return a.cp == b.cp && a.size == b.size && a.valid == b.valid;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_TRUE(same(DecodeRune(c.in), c.strict));
    EXPECT_TRUE(same(DecodeRune(c.in, /*surrogates=*/true), c.with_surrogates));
  }
}

TEST(Wipe, LeavesStringsEmptyAndBuffersZeroed) {
  for (std::size_t n : {std::size_t{3}, std::size_t{200}}) {
    std::string s(n, 's');
    std::u16string w(n, u'w');
    Wipe(s);
    Wipe(w);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(w.empty());
  }
  unsigned char buf[5] = {1, 2, 3, 4, 5};
  Wipe(buf, sizeof buf);
  for (unsigned char b : buf) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace quorvel::text

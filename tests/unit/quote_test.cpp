#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvel::text {
namespace {

struct QuoteCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(Quote, EscapesQuotesBackslashesAndControls) {
  const std::vector<QuoteCase> cases = {
      {"empty", "", R"("")"},
      {"plain ascii with space", "my svc~1", R"("my svc~1")"},
      {"double quote", R"(say "hi")", R"("say \"hi\"")"},
      {"backslash", R"(C:\dir\)", R"("C:\\dir\\")"},
      {"single quote stays", "it's", R"("it's")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"nul", std::string("a\0b", 3), R"("a\x00b")"},
      {"other c0 controls", "\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
      {"del", "\x7f", R"("\x7f")"},
      {"c1 control", "\xC2\x85", R"("\u0085")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(Quote, EscapesEachByteOfInvalidUtf8) {
  const std::vector<QuoteCase> cases = {
      {"ff", "\xFF", R"("\xff")"},
      {"stray continuation", "a\x80z", R"("a\x80z")"},
      {"overlong nul", "\xC0\x80", R"("\xc0\x80")"},
      {"overlong three-byte", "\xE0\x80\xAF", R"("\xe0\x80\xaf")"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", R"("\xf0\x8f\xbf\xbf")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"truncated at end", "a\xE2\x82", R"("a\xe2\x82")"},
      {"truncated before valid", "\xE2\x82Z\u00e9", "\"\\xe2\\x82Z\u00e9\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"f5 lead byte", "\xF5\x80", R"("\xf5\x80")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(Quote, EscapesNonPrintableCodePoints) {
  const std::vector<QuoteCase> cases = {
      {"no-break space", "a\u00a0b", R"("a\u00a0b")"},
      {"soft hyphen", "\u00ad", R"("\u00ad")"},
      {"unassigned", "\u0378", R"("\u0378")"},
      {"zero width space", "\u200b", R"("\u200b")"},
      {"line separator", "\u2028", R"("\u2028")"},
      {"ideographic space", "\u3000", R"("\u3000")"},
      {"byte order mark", "\ufeff", R"("\ufeff")"},
      {"private use", "\ue000", R"("\ue000")"},
      {"noncharacter", "\uffff", R"("\uffff")"},
      {"tag character", "\U000e0001", R"("\U000e0001")"},
      {"plane 15 private use", "\U000f0000", R"("\U000f0000")"},
      {"highest code point", "\U0010ffff", R"("\U0010ffff")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(Quote, KeepsPrintableTextAsIs) {
  for (std::string s : {
           "é", "Ünïcødé",
           "e\u0301",  // e + combining acute accent
           "日本語", "한국어",
           "\uFFFD",  // the replacement character itself
           "😀",
           "\U00020000",  // CJK extension B
           "€±½",         // symbols and numbers
       }) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Quote(s), "\"" + s + "\"");
  }
}

TEST(QuoteRune, SingleQuotedWithTheSameEscapes) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'x', "'x'"},         {U'\'', R"('\'')"},      {U'"', R"('"')"},
      {U'\\', R"('\\')"},    {U'\n', R"('\n')"},      {0x1B, R"('\x1b')"},
      {0x85, R"('\u0085')"}, {U'\u00e9', "'\u00e9'"}, {0xE0001, R"('\U000e0001')"},
  };
  for (const auto& [cp, want] : cases) EXPECT_EQ(QuoteRune(cp), want) << want;
  // A byte of invalid UTF-8 as Quote writes it, between the same quotes.
  EXPECT_EQ(QuoteByte(0xFF), R"('\xff')");
  EXPECT_EQ(QuoteByte(0x80), R"('\x80')");
  EXPECT_EQ(Quote("\x80"), R"("\x80")");
}

TEST(IsPrintable, FollowsUnicodeCategoriesAtRangeEdges) {
  const struct {
    char32_t cp;
    bool want;
  } cases[] = {
      {0x00, false},    {0x1F, false},    {0x20, true},      {0x7E, true},      {0x7F, false},
      {0xA0, false},    {0xA1, true},     {0xAD, false},     {0x0300, true},    {0x2028, false},
      {0x3400, true},   {0x4DBF, true},   {0xD7A3, true},    {0xD800, false},   {0xDFFF, false},
      {0xE000, false},  {0xFFFD, true},   {0xFFFE, false},   {0x1F600, true},   {0x323AF, true},
      {0x323B0, false}, {0xE0001, false}, {0x10FFFF, false}, {0x110000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrintable(c.cp), c.want) << std::hex << "U+" << static_cast<unsigned>(c.cp);
  }
}

}  // namespace
}  // namespace quorvel::text

#include "platform/args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct LineCase {
  std::u16string line;
  std::vector<std::string> want;  // the words after the program name
};

const LineCase kLines[] = {
    // The documented examples.
    {uR"(p "a b c" d e)", {"a b c", "d", "e"}},
    {uR"(p "ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
    {uR"(p a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
    {uR"(p a\\\"b c d)", {R"(a\"b)", "c", "d"}},
    {uR"(p a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
    {uR"(p a"b"" c d)", {"ab\" c d"}},
    // "" inside quotes is a quote and the quoted part goes on.
    {uR"(quorvel set svc "p""q r")", {"set", "svc", "p\"q r"}},
    {uR"(p """a""")", {"\"a\""}},
    {uR"(p a""b "")", {"ab", ""}},
    // Spaces and tabs separate, however many; nothing else does.
    {u"p \t a\t\tb  ", {"a", "b"}},
    {u"p a\nb\vc\rd", {"a\nb\vc\rd"}},
    // Backslashes: literal unless before a quote.
    {uR"(p \ \\ a\b\\)", {"\\", "\\\\", R"(a\b\\)"}},
    {uR"(p \" \\\\\" "\\\\" "a\\\"")", {"\"", R"(\\")", R"(\\)", R"(a\")"}},
    {uR"(p "C:\dir with space\\" x)", {R"(C:\dir with space\)", "x"}},
    // The line ends inside quotes: what was read is the last word.
    {uR"(p a "b c)", {"a", "b c"}},
    {uR"(p a ")", {"a", ""}},
    {uR"(p "a\")", {"a\""}},
    // Nothing after the program name.
    {u"p", {}},
    {u"p   ", {}},
    {u"", {}},
    // Text other than ASCII passes through, surrogates paired or not.
    {u"p \u00dcn\u00efc\u00f8d\u00e9 \U0001F600", {"\u00dcn\u00efc\u00f8d\u00e9", "\U0001F600"}},
    {u"p x\xD83Dy \xDE00", {"x\xED\xA0\xBDy", "\xED\xB8\x80"}},
    {u"p \"\xD83D \xDE00\"", {"\xED\xA0\xBD \xED\xB8\x80"}},
};

TEST(ArgumentsFromCommandLine, SplitsByTheDocumentedRules) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(text::ToUtf8(c.line));
    EXPECT_EQ(ArgumentsFromCommandLine(c.line), c.want);
  }
}

// A word's span is exactly its text in the line: split on its own it gives
// the word, and covering it leaves every other word as it was. The same
// spans come from the line as bytes.
TEST(CommandLineWordSpans, EachSpanHoldsItsWordAndCoveringItMovesNothing) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(text::ToUtf8(c.line));
    const std::vector<std::u16string> words = SplitCommandLine(c.line);
    const std::vector<WordSpan> spans = CommandLineWordSpans(c.line);
    ASSERT_EQ(spans.size(), words.size());
    EXPECT_EQ(SplitCommandLine(c.line.substr(0, spans[0].end)).front(), words[0]);
    for (std::size_t k = 1; k < spans.size(); ++k) {
      const std::size_t length = spans[k].end - spans[k].begin;
      const std::u16string raw = c.line.substr(spans[k].begin, length);
      EXPECT_THAT(SplitCommandLine(u"p " + raw), ElementsAre(u"p", words[k]));
      std::u16string covered = c.line;
      covered.replace(spans[k].begin, length, length, u'*');
      std::vector<std::u16string> want = words;
      want[k] = std::u16string(length, u'*');
      EXPECT_EQ(SplitCommandLine(covered), want);
    }
    if (std::all_of(c.line.begin(), c.line.end(), [](char16_t u) { return u < 0x80; })) {
      EXPECT_EQ(CommandLineWordSpans(std::string(c.line.begin(), c.line.end())), spans);
    }
  }
}

TEST(SplitCommandLine, TheProgramNameEndsAtWhiteSpaceOutsideQuotesWithoutEscapes) {
  EXPECT_THAT(SplitCommandLine(uR"("C:\Program Files\q.exe" list)"),
              ElementsAre(uR"(C:\Program Files\q.exe)", u"list"));
  // Backslashes before a quote are plain characters in the program name.
  EXPECT_THAT(SplitCommandLine(uR"(C:\"odd dir\"q.exe "a\"b")"),
              ElementsAre(uR"(C:\odd dir\q.exe)", u"a\"b"));
  EXPECT_THAT(SplitCommandLine(u"C:\\q\"\"uo\tx"), ElementsAre(u"C:\\quo", u"x"));
  // A line that starts with white space has an empty program name.
  EXPECT_THAT(SplitCommandLine(u" list"), ElementsAre(u"", u"list"));
  EXPECT_THAT(SplitCommandLine(u"\"unterminated name"), ElementsAre(u"unterminated name"));
  EXPECT_THAT(SplitCommandLine(u""), ElementsAre(u""));
}

TEST(ArgumentsFromCommandLine, NoWordsAfterAQuotedProgramName) {
  EXPECT_THAT(ArgumentsFromCommandLine(uR"("C:\a b\quorvel.exe")"), IsEmpty());
}

struct TitleCase {
  std::string name;
  std::u16string line;   // the command line; its last word is hidden
  std::u16string title;  // the console's title before
  std::u16string want;   // and after
};

const TitleCase kTitles[] = {
    {"the password as the line spells it, quotes included", uR"(quorvel set svc acct "pass word")",
     uR"(Command Prompt - quorvel set svc acct "pass word")",
     u"Command Prompt - quorvel set svc acct ***********"},
    {"every place that spells it", uR"(quorvel set svc acct "pass word")",
     uR"("pass word" - quorvel set svc acct "pass word")",
     u"*********** - quorvel set svc acct ***********"},
    {"places that overlap", u"q set s a aa", u"x aaa", u"x ***"},
    {"not spelled as the line spells it: everything after the name",
     u"quorvel set svc acct password", u"Command Prompt - quorvel  set svc acct pass^word",
     u"Command Prompt - quorvel************************"},
    {"the quoted name as the line spells it", uR"("C:\Program Files\quorvel.exe" set s a "p w")",
     uR"(Command Prompt - "C:\Program Files\quorvel.exe" set s a p" "w)",
     uR"(Command Prompt - "C:\Program Files\quorvel.exe"**************)"},
    {"neither", u"quorvel set svc acct password", u"Command Prompt", u"Command Prompt"},
    {"the name and nothing after it", u"quorvel set s a secret", u"cmd - quorvel",
     u"cmd - quorvel"},
    {"no title", u"quorvel set s a secret", u"", u""},
    {"no name to look for", u" set s a secret", u"cmd - set s a x", u"cmd - set s a x"},
};

TEST(HideInTitle, CoversThePasswordOrFailingThatAllAfterTheProgramName) {
  for (const TitleCase& c : kTitles) {
    SCOPED_TRACE(c.name);
    std::u16string title = c.title;
    const std::size_t word = SplitCommandLine(c.line).size() - 1;
    EXPECT_EQ(HideInTitle(title, c.line, word), c.want != c.title);
    EXPECT_EQ(text::ToUtf8(title), text::ToUtf8(c.want));
  }
}

TEST(HideInTitle, TheProgramNameIsNeverTheWordHidden) {
  std::u16string title = u"quorvel set";
  EXPECT_FALSE(HideInTitle(title, u"quorvel set", 0));
  EXPECT_FALSE(HideInTitle(title, u"quorvel set", 2));
  EXPECT_EQ(title, u"quorvel set");
}

struct AnsiCase {
  std::string name;
  std::string line;  // a line in an ANSI code page
  bool arguments;    // the Unicode line has words after the program name
  std::string want;
};

const AnsiCase kAnsiLines[] = {
    {"plain", "quorvel.exe set svc acct pw", true, "quorvel.exe ***************"},
    {"a tab ends the name", "q.exe\tset s a p", true, "q.exe\t*********"},
    {"quoted name", R"("C:\Program Files\q.exe" set s a "p w")", true,
     R"("C:\Program Files\q.exe" *************)"},
    // A fullwidth quote (U+FF02) that the conversion made '"': the words
    // after the name are no longer the Unicode line's.
    {"best-fit quote", "q.exe set s a \"\xC4\"\xD6 \xDC\"", true, "q.exe ***************"},
    // A double-byte character whose second byte is a backslash, before a quote.
    {"double-byte backslash", "q.exe set s a \"\x95\\\" x", true, "q.exe **************"},
    {"no blank ends the name", R"("C:\a b\q.exe set s a p)", true, "***********************"},
    {"only the name", R"("C:\a b\q.exe)", false, R"("C:\a b\q.exe)"},
    {"nothing after the name", "q.exe ", false, "q.exe "},
};

TEST(HideArgumentsInAnsiLine, CoversAllAfterTheProgramNameFoundInTheCopyItself) {
  for (const AnsiCase& c : kAnsiLines) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    HideArgumentsInAnsiLine(line, c.arguments);
    EXPECT_EQ(line, c.want);
  }
}

}  // namespace
}  // namespace quorvel::platform

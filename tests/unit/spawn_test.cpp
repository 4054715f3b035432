#include "platform/spawn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SplitPathList, SplitsAtSemicolonsOutsideQuotesAndDropsEmptyEntries) {
  EXPECT_THAT(SplitPathList(""), IsEmpty());
  EXPECT_THAT(SplitPathList(";;"), IsEmpty());
  EXPECT_THAT(SplitPathList(R"(C:\a;;C:\b;)"), ElementsAre(R"(C:\a)", R"(C:\b)"));
  EXPECT_THAT(SplitPathList(R"("C:\x;y";C:\"Program Files"\z)"),
              ElementsAre(R"(C:\x;y)", R"(C:\Program Files\z)"));
  EXPECT_THAT(SplitPathList(R"("";C:\c)"), ElementsAre(R"(C:\c)"));
}

TEST(IsAbsolutePath, OnlyDriveWithSeparatorOrUncNames) {
  for (const char* p :
       {R"(C:\)", R"(c:\Windows)", "Z:/x", R"(\\server\share)", "//server/share", R"(\\?\C:\x)"}) {
    EXPECT_TRUE(IsAbsolutePath(p)) << p;
  }
  for (const char* p : {"", ".", "..", "bin", R"(.\bin)", R"(\Windows)", "/usr", "C:", "C:x",
                        R"(C:bin\x)", R"(\\)", R"(\\\x)", "1:\\x"}) {
    EXPECT_FALSE(IsAbsolutePath(p)) << p;
  }
}

TEST(ExecutableCandidates, AbsoluteEntriesInOrderRelativeOnesSkipped) {
  const std::string path =
      R"(.;C:\a;rel\dir;"C:\Program Files\x";\\srv\share;C:b;\root;D:/y/;C:\a)";
  EXPECT_THAT(ExecutableCandidates("p.exe", path),
              ElementsAre(R"(C:\a\p.exe)", R"(C:\Program Files\x\p.exe)", R"(\\srv\share\p.exe)",
                          "D:/y/p.exe", R"(C:\a\p.exe)"));
  EXPECT_THAT(ExecutableCandidates("p.exe", R"(.;bin;\w)"), IsEmpty());
}

TEST(SearchExecutable, FirstExistingCandidateWins) {
  const std::set<std::string> files = {R"(C:\two\p.exe)", R"(C:\three\p.exe)", R"(p.exe)"};
  std::vector<std::string> asked;
  auto is_file = [&](const std::string& f) {
    asked.push_back(f);
    return files.contains(f);
  };
  Result<std::string> got = SearchExecutable("p.exe", R"(.;C:\one;C:\two;C:\three)", is_file);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, R"(C:\two\p.exe)");
  EXPECT_THAT(asked, ElementsAre(R"(C:\one\p.exe)", R"(C:\two\p.exe)"));
}

TEST(SearchExecutable, NotFoundNamesTheProgram) {
  for (const char* path : {"", ".", R"(C:\one)"}) {
    Result<std::string> got =
        SearchExecutable("control.exe", path, [](const std::string&) { return false; });
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), R"(exec: "control.exe": executable file not found in %PATH%)");
  }
}

struct CommandLineCase {
  std::vector<std::string> args;
  std::string want;
};

TEST(BuildCommandLine, QuotesOnlyWhatTheSplittingRulesNeed) {
  const std::vector<CommandLineCase> cases = {
      {{R"(C:\w\control.exe)", "/name", "Microsoft.CredentialManager"},
       R"("C:\w\control.exe" /name Microsoft.CredentialManager)"},
      {{R"(C:\Program Files\p.exe)", ""}, R"("C:\Program Files\p.exe" "")"},
      {{"p", "a b", "tab\there"}, "\"p\" \"a b\" \"tab\there\""},
      {{"p", R"(say "hi")"}, R"("p" "say \"hi\"")"},
      {{"p", R"(a\b)", R"(a\\"b)"}, R"("p" a\b "a\\\\\"b")"},
      {{"p", R"(C:\dir with space\)"}, R"("p" "C:\dir with space\\")"},
      {{"p", "\"", "\\"}, R"("p" "\"" \)"},
  };
  for (const CommandLineCase& c : cases) EXPECT_EQ(BuildCommandLine(c.args), c.want);
}

}  // namespace
}  // namespace quorvel::platform

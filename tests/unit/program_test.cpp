#include "platform/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr PathStyle kWindows = PathStyle::kWindows;
constexpr PathStyle kPosix = PathStyle::kPosix;

TEST(SplitPathList, SplitsAtSemicolonsOutsideQuotesAndDropsEmptyEntries) {
  EXPECT_THAT(SplitPathList("", kWindows), IsEmpty());
  EXPECT_THAT(SplitPathList(";;", kWindows), IsEmpty());
  EXPECT_THAT(SplitPathList(R"(C:\a;;C:\b;)", kWindows), ElementsAre(R"(C:\a)", R"(C:\b)"));
  EXPECT_THAT(SplitPathList(R"("C:\x;y";C:\"Program Files"\z)", kWindows),
              ElementsAre(R"(C:\x;y)", R"(C:\Program Files\z)"));
  EXPECT_THAT(SplitPathList(R"("";C:\c)", kWindows), ElementsAre(R"(C:\c)"));
}

TEST(SplitPathList, PosixSplitsAtColonsAndKeepsQuotes) {
  EXPECT_THAT(SplitPathList("::", kPosix), IsEmpty());
  EXPECT_THAT(SplitPathList("/a::b;c:/\"d\":", kPosix), ElementsAre("/a", "b;c", "/\"d\""));
}

TEST(IsAbsolutePath, OnlyDriveWithSeparatorOrUncNames) {
  for (const char* p :
       {R"(C:\)", R"(c:\Windows)", "Z:/x", R"(\\server\share)", "//server/share", R"(\\?\C:\x)"}) {
    EXPECT_TRUE(IsAbsolutePath(p, kWindows)) << p;
  }
  for (const char* p : {"", ".", "..", "bin", R"(.\bin)", R"(\Windows)", "/usr", "C:", "C:x",
                        R"(C:bin\x)", R"(\\)", R"(\\\x)", "1:\\x"}) {
    EXPECT_FALSE(IsAbsolutePath(p, kWindows)) << p;
  }
}

TEST(IsAbsolutePath, PosixOnlyFromTheRoot) {
  EXPECT_TRUE(IsAbsolutePath("/", kPosix));
  EXPECT_TRUE(IsAbsolutePath("/usr/bin", kPosix));
  for (const char* p : {"", ".", "bin", "./bin", "~/bin", R"(C:\x)", R"(\\server\share)"}) {
    EXPECT_FALSE(IsAbsolutePath(p, kPosix)) << p;
  }
}

TEST(ExecutableCandidates, AbsoluteEntriesInOrderRelativeOnesSkipped) {
  const std::string path =
      R"(.;C:\a;rel\dir;"C:\Program Files\x";\\srv\share;C:b;\root;D:/y/;C:\a)";
  EXPECT_THAT(ExecutableCandidates("p.exe", path, kWindows),
              ElementsAre(R"(C:\a\p.exe)", R"(C:\Program Files\x\p.exe)", R"(\\srv\share\p.exe)",
                          "D:/y/p.exe", R"(C:\a\p.exe)"));
  EXPECT_THAT(ExecutableCandidates("p.exe", R"(.;bin;\w)", kWindows), IsEmpty());
  EXPECT_THAT(ExecutableCandidates("p", "/a:.:b:/c/:/a", kPosix),
              ElementsAre("/a/p", "/c/p", "/a/p"));
}

TEST(ExecutableCandidates, OnlyForABareName) {
  for (const char* name : {"", R"(sub\p.exe)", "sub/p.exe", R"(\p.exe)"}) {
    EXPECT_THAT(ExecutableCandidates(name, R"(C:\a)", kWindows), IsEmpty()) << name;
  }
  for (const char* name : {"", "sub/p", "/p"}) {
    EXPECT_THAT(ExecutableCandidates(name, "/a", kPosix), IsEmpty()) << name;
  }
  EXPECT_THAT(ExecutableCandidates(R"(a\p)", "/a", kPosix), ElementsAre(R"(/a/a\p)"));
}

TEST(SearchExecutable, FirstExistingCandidateWins) {
  const std::set<std::string> files = {R"(C:\two\p.exe)", R"(C:\three\p.exe)", R"(p.exe)"};
  std::vector<std::string> asked;
  auto is_file = [&](const std::string& f) {
    asked.push_back(f);
    return files.contains(f);
  };
  Result<std::string> got =
      SearchExecutable("p.exe", R"(.;C:\one;C:\two;C:\three)", is_file, kWindows);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, R"(C:\two\p.exe)");
  EXPECT_THAT(asked, ElementsAre(R"(C:\one\p.exe)", R"(C:\two\p.exe)"));
}

TEST(SearchExecutable, NotFoundNamesTheProgram) {
  for (const char* path : {"", ".", R"(C:\one)"}) {
    Result<std::string> got = SearchExecutable(
        "control.exe", path, [](const std::string&) { return false; }, kWindows);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), R"(exec: "control.exe": executable file not found in %PATH%)");
  }
  Result<std::string> got = SearchExecutable(
      "tool", "/bin", [](auto&) { return false; }, kPosix);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), R"(exec: "tool": executable file not found in $PATH)");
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

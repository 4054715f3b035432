#include "cmd/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::cmd {
namespace {

constexpr const char* kRev = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";

BuildInfo Devel(std::vector<BuildSetting> settings) { return {"(devel)", std::move(settings)}; }

TEST(ResolveVersion, EachShapeOfBuildInformation) {
  struct Case {
    const char* name;
    std::string stamped;
    std::optional<BuildInfo> info;
    std::string want;
  };
  const Case cases[] = {
      {"stamp wins over everything", "v0.3.1",
       BuildInfo{"v9.9.9", {{"vcs.revision", kRev}, {"vcs.modified", "true"}}}, "v0.3.1"},
      {"stamp without build information", "v0.3.1", std::nullopt, "v0.3.1"},
      {"nothing at all", "", std::nullopt, "dev"},
      {"release archive version", "", BuildInfo{"v1.2.3", {{"vcs.revision", kRev}}}, "v1.2.3"},
      {"clean checkout", "", Devel({{"vcs.revision", kRev}, {"vcs.modified", "false"}}),
       "g0a1b2c3"},
      {"modified checkout", "", Devel({{"vcs.revision", kRev}, {"vcs.modified", "true"}}),
       "g0a1b2c3-dirty"},
      {"modified flag before the revision", "",
       Devel({{"vcs.modified", "true"}, {"vcs.revision", kRev}}), "g0a1b2c3-dirty"},
      {"empty main version counts as a developer build", "",
       BuildInfo{"", {{"vcs.revision", kRev}}}, "g0a1b2c3"},
      {"short revision used whole", "", Devel({{"vcs.revision", "abc12"}}), "gabc12"},
      {"seven-character revision used whole", "", Devel({{"vcs.revision", "abc1234"}}), "gabc1234"},
      {"developer build without a revision", "", Devel({}), "dev"},
      {"modified but no revision", "", Devel({{"vcs.modified", "true"}}), "dev"},
      {"empty revision", "", Devel({{"vcs.revision", ""}, {"vcs.modified", "true"}}), "dev"},
      {"later revision overrides", "",
       Devel({{"vcs.revision", "1111111111"}, {"vcs.revision", "2222222222"}}), "g2222222"},
      {"later empty revision overrides", "", Devel({{"vcs.revision", kRev}, {"vcs.revision", ""}}),
       "dev"},
      {"later clean flag overrides", "",
       Devel({{"vcs.revision", kRev}, {"vcs.modified", "true"}, {"vcs.modified", "false"}}),
       "g0a1b2c3"},
      {"only exactly true means modified", "",
       Devel({{"vcs.revision", kRev}, {"vcs.modified", "TRUE"}}), "g0a1b2c3"},
      {"other settings ignored", "",
       Devel({{"vcs", "git"}, {"vcs.time", "2026-01-01T00:00:00Z"}, {"vcs.revision", kRev}}),
       "g0a1b2c3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveVersion(c.stamped, c.info), c.want);
  }
}

}  // namespace
}  // namespace quorvel::cmd

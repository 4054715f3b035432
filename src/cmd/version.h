// Which version this executable reports, from the text stamped at build time
// or, failing that, from the build information recorded with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cmd {

// One build setting recorded in the executable, such as "vcs.revision".
struct BuildSetting {
  std::string Key;
  std::string Value;
};

// What the build recorded about the source it was built from.
struct BuildInfo {
  // The release version of a source archive, or "(devel)" for a developer build.
  std::string MainVersion;
  // In the order recorded; a later entry for a key overrides an earlier one.
  std::vector<BuildSetting> Settings;
};

// The version stamped in by a release build (QUORVEL_VERSION); empty when the
// build was not stamped.
extern const std::string_view version;

// The build information compiled into this executable, if it carries any.
std::optional<BuildInfo> ReadBuildInfo();

// The version to report, from a stamped version and the build information:
// the stamp when there is one; else the source archive's version; else "g"
// and the first 7 characters of the source revision, with "-dirty" when the
// working tree had changes; else "dev".
std::string resolveVersion(std::string_view stamped, const std::optional<BuildInfo>& info);

// The same for this executable's own stamp and build information.
std::string resolveVersion();

}  // namespace quorvel::cmd

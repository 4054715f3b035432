#include "cmd/version.h"

#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command NewVersionCmd() {
  return {
      .use = "version",
      .short_desc = "Print the build version",
      .args = cli::NoArgs(),
      .run = runVersion,
  };
}

Status runVersion(cli::Context& ctx) {
  return cli::WriteOutput(ctx.io, ctx.io.out, resolveVersion() + "\n");
}

std::string resolveVersion(std::string_view stamped, const std::optional<BuildInfo>& info) {
  if (!stamped.empty()) return std::string(stamped);
  if (!info) return "dev";
  if (!info->MainVersion.empty() && info->MainVersion != "(devel)") return info->MainVersion;

  std::string revision;
  bool dirty = false;
  for (const BuildSetting& s : info->Settings) {
    if (s.Key == "vcs.modified") {
      dirty = s.Value == "true";
    } else if (s.Key == "vcs.revision") {
      // Seven characters name a commit well enough and keep the text short.
      revision = s.Value.substr(0, 7);
    }
  }
  if (revision.empty()) return "dev";
  return "g" + revision + (dirty ? "-dirty" : "");
}

std::string resolveVersion() { return resolveVersion(version, ReadBuildInfo()); }

}  // namespace quorvel::cmd

#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newVersionCmd() {
  return {
      .use = "version",
      .short_desc = "Print the build version",
      .args = cli::NoArgs(),
      .run = runVersion,
  };
}

Status runVersion(cli::Context& ctx) {
  // Until the version is resolved from the build.
  return ctx.io.out.Write("dev\n");
}

}  // namespace quorvel::cmd

#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command NewEditCmd() {
  return {
      .use = "edit",
      .short_desc = "Open the native credential manager UI",
      .args = cli::NoArgs(),
      .run = runEdit,
  };
}

Status runEdit(cli::Context& ctx) {
  // Returns as soon as the window has been started.
  if (Status started = b->Edit(); !started) return Fail(cli::Abort(ctx.io, started.error()));
  return {};
}

}  // namespace quorvel::cmd

#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command NewDeleteCmd() {
  return {
      .use = "delete <service>",
      .short_desc = "Remove a credential from the secret store",
      .args = cli::ExactArgs(1),
      .run = runDelete,
  };
}

Status runDelete(cli::Context& ctx) {
  if (Status deleted = b->Delete(ctx.args[0]); !deleted) {
    return Fail(cli::Abort(ctx.io, deleted.error()));
  }
  return {};
}

}  // namespace quorvel::cmd

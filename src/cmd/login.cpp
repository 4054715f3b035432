#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command NewLoginCmd() {
  return {
      .use = "login <service>",
      .aliases = {"username", "client_id"},
      .short_desc = "Retrieve the account/username for a service",
      .args = cli::ExactArgs(1),
      .run = runLogin,
  };
}

Status runLogin(cli::Context& ctx) {
  Result<std::string> account = b->GetUsername(ctx.args[0]);
  if (!account) return Fail(cli::Abort(ctx.io, account.error()));
  // No line break: the account goes into scripts as it is.
  return cli::WriteOutput(ctx.io, ctx.io.out, *account);
}

}  // namespace quorvel::cmd

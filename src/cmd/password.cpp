#include "base/text.h"
#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command NewPasswordCmd() {
  return {
      .use = "password <service>",
      .aliases = {"client_secret"},
      .short_desc = "Retrieve the password for a service",
      .args = cli::ExactArgs(1),
      .run = runPassword,
  };
}

Status runPassword(cli::Context& ctx) {
  Result<std::string> password = b->GetPassword(ctx.args[0]);
  if (!password) return Fail(cli::Abort(ctx.io, password.error()));
  // No line break: the password goes into scripts as it is.
  Status printed = cli::WriteOutput(ctx.io, ctx.io.out, *password);
  text::Wipe(*password);
  return printed;
}

}  // namespace quorvel::cmd

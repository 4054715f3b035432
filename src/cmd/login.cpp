#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newLoginCmd() {
  return {
      .use = "login <service>",
      .aliases = {"username", "client_id"},
      .short_desc = "Retrieve the account/username for a service",
      .args = cli::ExactArgs(1),
      .run = runLogin,
  };
}

Status runLogin(cli::Context& ctx) {
  // STUB: the store action lands with the backend work.
  static_cast<void>(ctx);
  return {};
}

}  // namespace quorvel::cmd

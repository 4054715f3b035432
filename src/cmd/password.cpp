#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newPasswordCmd() {
  return {
      .use = "password <service>",
      .aliases = {"client_secret"},
      .short_desc = "Retrieve the password for a service",
      .args = cli::ExactArgs(1),
      .run = runPassword,
  };
}

Status runPassword(cli::Context& ctx) {
  // STUB: the store action lands with the backend work.
  static_cast<void>(ctx);
  return {};
}

}  // namespace quorvel::cmd

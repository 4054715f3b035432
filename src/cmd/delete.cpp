#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newDeleteCmd() {
  return {
      .use = "delete <service>",
      .short_desc = "Remove a credential from the secret store",
      .args = cli::ExactArgs(1),
      .run = runDelete,
  };
}

Status runDelete(cli::Context& ctx) {
  // STUB: the store action lands with the backend work.
  static_cast<void>(ctx);
  return {};
}

}  // namespace quorvel::cmd

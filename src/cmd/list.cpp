#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newListCmd() {
  return {
      .use = "list",
      .short_desc = "List the service names of all secrets in the backend",
      .args = cli::NoArgs(),
      .run = runList,
  };
}

Status runList(cli::Context& ctx) {
  // STUB: the store action lands with the backend work.
  static_cast<void>(ctx);
  return {};
}

}  // namespace quorvel::cmd

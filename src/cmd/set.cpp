#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newSetCmd() {
  return {
      .use = "set <service> [<account>] <password>",
      .short_desc = "Store a credential in the secret store (overwrites if exists)",
      .args = cli::RangeArgs(2, 3),
      .run = runSet,
      .options = {{.name = "yes", .letter = 'y', .help = "Skip confirmation when overwriting"}},
  };
}

Status runSet(cli::Context& ctx) {
  // STUB: the store action lands with the backend work.
  static_cast<void>(ctx);
  return {};
}

}  // namespace quorvel::cmd

#include "cmd/commands.h"

namespace quorvel::cmd {

cli::Command newEditCmd() {
  return {
      .use = "edit",
      .short_desc = "Open the native credential manager UI",
      .args = cli::NoArgs(),
      .run = runEdit,
  };
}

Status runEdit(cli::Context& ctx) {
  // STUB: the store action lands with the backend work.
  static_cast<void>(ctx);
  return {};
}

}  // namespace quorvel::cmd

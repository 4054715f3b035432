// The entries and actions of the program's commands, one file each.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace quorvel::cmd {

cli::Command newDeleteCmd();
cli::Command newEditCmd();
cli::Command newListCmd();
cli::Command newLoginCmd();
cli::Command newPasswordCmd();
cli::Command newSetCmd();
cli::Command newVersionCmd();

[[nodiscard]] Status runDelete(cli::Context& ctx);
[[nodiscard]] Status runEdit(cli::Context& ctx);
[[nodiscard]] Status runList(cli::Context& ctx);
[[nodiscard]] Status runLogin(cli::Context& ctx);
[[nodiscard]] Status runPassword(cli::Context& ctx);
[[nodiscard]] Status runSet(cli::Context& ctx);
[[nodiscard]] Status runVersion(cli::Context& ctx);

}  // namespace quorvel::cmd

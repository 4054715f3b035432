// The entries and actions of the program's commands, one file each.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace quorvel::cmd {

// The entry of each command: use line, aliases, descriptions, argument rule,
// options and action.
cli::Command newDeleteCmd();
cli::Command newEditCmd();
cli::Command newListCmd();
cli::Command newLoginCmd();
cli::Command newPasswordCmd();
cli::Command newSetCmd();
cli::Command newVersionCmd();

// The actions; an error they return is reported with the command's usage,
// while cli::Abort reports a store failure alone.
[[nodiscard]] Status runDelete(cli::Context& ctx);
[[nodiscard]] Status runEdit(cli::Context& ctx);
[[nodiscard]] Status runList(cli::Context& ctx);
[[nodiscard]] Status runLogin(cli::Context& ctx);
[[nodiscard]] Status runPassword(cli::Context& ctx);
[[nodiscard]] Status runSet(cli::Context& ctx);
[[nodiscard]] Status runVersion(cli::Context& ctx);

}  // namespace quorvel::cmd

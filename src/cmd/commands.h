// The entries and actions of the program's commands, one file each.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace quorvel::cmd {

// The entry of each command: use line, aliases, descriptions, argument rule,
// options and action.
cli::Command NewDeleteCmd();
cli::Command NewEditCmd();
cli::Command NewListCmd();
cli::Command NewLoginCmd();
cli::Command NewPasswordCmd();
cli::Command NewSetCmd();
cli::Command NewVersionCmd();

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

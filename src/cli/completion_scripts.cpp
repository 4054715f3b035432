// TEMPORARY placeholder: the real scripts are written separately and replace
// this file. It only states which script was asked for.
#include "cli/completion_scripts.h"

namespace quorvel::cli {

std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions) {
  return "# " + std::string(shell) + " completion for " + std::string(program) +
         (descriptions ? "" : " (no descriptions)") + ": not yet available\n";
}

}  // namespace quorvel::cli

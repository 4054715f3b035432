// Shell scripts that complete a program's command line by asking the program
// itself through its hidden request command.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli {

// The completion script for `shell` ("bash", "zsh", "fish" or "powershell")
// for the program named `program`. With `descriptions` false the script asks
// for candidates without descriptions.
std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions);

}  // namespace quorvel::cli

// Shell-completion scripts for bash, zsh, fish and PowerShell, and the help
// texts that tell a user how to install them.
//
// Every script asks the program itself for candidates: it runs
//   NAME __complete <words typed after NAME...> <word being completed>
// (or __completeNoDesc when descriptions are off) and reads the answer as
// data: one candidate per line, "name" or "name<TAB>description", then a line
// ":<directive>" whose bits are the CompletionDirective
// values of cli/complete.h. A trailing CR on a line is ignored, so the answer of a
// Windows build reads the same in an MSYS shell. No script evaluates the
// answer. When BASH_COMP_DEBUG_FILE is set, the scripts append debug lines to
// the file it names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The names of the hidden request command: with and without descriptions.
inline constexpr std::string_view kCompleteRequest = "__complete";
inline constexpr std::string_view kCompleteRequestNoDesc = "__completeNoDesc";

// The program name as used in the scripts' function and variable names: every
// character other than A-Z, a-z, 0-9 and underscore becomes an underscore.
std::string CompletionIdentifier(std::string_view name);

// The completion script of each shell for the program `name`; `descriptions`
// false makes the script request candidates without descriptions.
std::string BashCompletionScript(std::string_view name, bool descriptions);
std::string ZshCompletionScript(std::string_view name, bool descriptions);
std::string FishCompletionScript(std::string_view name, bool descriptions);
std::string PowerShellCompletionScript(std::string_view name, bool descriptions);

// The long description of each shell's child of `completion`: how to load the
// script into the current session and install it for every new session.
// Plain text with "\n" line ends, ending in one.
std::string BashCompletionHelp(std::string_view name);
std::string ZshCompletionHelp(std::string_view name);
std::string FishCompletionHelp(std::string_view name);
std::string PowerShellCompletionHelp(std::string_view name);

// A shell that scripts exist for.
struct CompletionShell {
  std::string_view name;
  std::string (*script)(std::string_view name, bool descriptions);
  std::string (*help)(std::string_view name);
  bool bare_use_line;  // its command's usage line never carries " [flags]"
};

// The shells, in the order the `completion` command adds its children.
inline constexpr std::array<CompletionShell, 4> kCompletionShells = {{
    {"bash", BashCompletionScript, BashCompletionHelp, true},
    {"zsh", ZshCompletionScript, ZshCompletionHelp, false},
    {"fish", FishCompletionScript, FishCompletionHelp, false},
    {"powershell", PowerShellCompletionScript, PowerShellCompletionHelp, false},
}};

// The script and the help, chosen by shell name (one of kCompletionShells);
// nothing for any other name.
std::optional<std::string> CompletionScript(std::string_view shell, std::string_view name,
                                            bool descriptions);
std::optional<std::string> CompletionHelp(std::string_view shell, std::string_view name);

}  // namespace quorvel::cli

// The program's usage and help texts and its two error forms, exactly as the
// unit tests expect them, written once for all of them.
#pragma once

#include <string>

namespace quorvel::program_texts {

// The root's usage, in two parts around its "Flags:" section, which the help
// command's answer to an unknown topic does not have.
inline const std::string kRootUsageStart =
    "Usage:\n"
    "  quorvel [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  delete      Remove a credential from the secret store\n"
    "  edit        Open the native credential manager UI\n"
    "  help        Help about any command\n"
    "  list        List the service names of all secrets in the backend\n"
    "  login       Retrieve the account/username for a service\n"
    "  password    Retrieve the password for a service\n"
    "  set         Store a credential in the secret store (overwrites if exists)\n"
    "  version     Print the build version\n";
inline const std::string kRootUsageEnd =
    "\n"
    "Use \"quorvel [command] --help\" for more information about a command.\n";
inline const std::string kRootUsage =
    kRootUsageStart + "\nFlags:\n  -h, --help   help for quorvel\n" + kRootUsageEnd;
inline const std::string kRootHelp =
    "A unified CLI that delegates to the platform's native secret store.\n\n" + kRootUsage;

inline const std::string kSetUsage =
    "Usage:\n"
    "  quorvel set <service> [<account>] <password> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for set\n"
    "  -y, --yes    Skip confirmation when overwriting\n";
inline const std::string kSetHelp =
    "Store a credential in the secret store (overwrites if exists)\n\n" + kSetUsage;

inline const std::string kLoginUsage =
    "Usage:\n"
    "  quorvel login <service> [flags]\n"
    "\n"
    "Aliases:\n"
    "  login, username, client_id\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for login\n";

inline const std::string kPasswordHelp =
    "Retrieve the password for a service\n"
    "\n"
    "Usage:\n"
    "  quorvel password <service> [flags]\n"
    "\n"
    "Aliases:\n"
    "  password, client_secret\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for password\n";

inline const std::string kListUsage =
    "Usage:\n"
    "  quorvel list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for list\n";

inline const std::string kCompletionHelp =
    "Generate the autocompletion script for quorvel for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n"
    "Usage:\n"
    "  quorvel completion [command]\n"
    "\n"
    "Available Commands:\n"
    "  bash        Generate the autocompletion script for bash\n"
    "  fish        Generate the autocompletion script for fish\n"
    "  powershell  Generate the autocompletion script for powershell\n"
    "  zsh         Generate the autocompletion script for zsh\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n"
    "\n"
    "Use \"quorvel completion [command] --help\" for more information about a command.\n";

// set's question before it replaces the credential of the service 'svc'.
inline const std::string kOverwritePrompt =
    "credential for 'svc' already exists. Overwrite? [y/N] ";

// set's refusal when it cannot tell whether 'svc' exists; the cause follows.
inline const std::string kUnconfirmedOverwrite =
    "could not determine whether a credential for 'svc' already exists, refusing to risk an "
    "unconfirmed overwrite: ";

// An error reported with the usage of the invoked command.
inline std::string ErrorWithUsage(const std::string& message, const std::string& usage) {
  return "Error: " + message + "\n" + usage + "\n";
}

// An unknown command at the root.
inline std::string ErrorWithHelpHint(const std::string& message) {
  return "Error: " + message + "\nRun 'quorvel --help' for usage.\n";
}

}  // namespace quorvel::program_texts

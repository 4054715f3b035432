"""The command line itself: help texts, command and option errors, the help and
completion commands, and completion requests, on the real program.

Rows that must not reach the store set QUORVEL_BACKEND to a name no build
knows: had the backend been selected, the run would fail with that name."""

from harness import GENERIC, LINUX, WINDOWS, dump_lines, utf16le
from program_texts import (LIST_USAGE, LOGIN_USAGE, SET_USAGE, error_with_help_hint,
                           error_with_usage, help_flag, usage)

NO_BACKEND = {"QUORVEL_BACKEND": "no-such-backend"}

# A store that a row expects to find unchanged, in Windows' store and in the
# Linux keyring alike.
KEPT = [(GENERIC, "kept-service", "alice", utf16le("pw"))]
UNCHANGED = {"store": KEPT, "store_after": dump_lines(*KEPT), "platforms": [WINDOWS, LINUX]}

COMMANDS = (
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  delete      Remove a credential from the secret store\n"
    "  edit        Open the native credential manager UI\n"
    "  help        Help about any command\n"
    "  list        List the service names of all secrets in the backend\n"
    "  login       Retrieve the account/username for a service\n"
    "  password    Retrieve the password for a service\n"
    "  set         Store a credential in the secret store (overwrites if exists)\n"
    "  version     Print the build version\n"
)
MORE = 'Use "quorvel [command] --help" for more information about a command.\n'
ROOT_USAGE = ("Usage:\n  quorvel [command]\n\n" + COMMANDS
              + "\nFlags:\n  -h, --help   help for quorvel\n\n" + MORE)
# The help command's unknown topic: the root has no help option yet.
ROOT_USAGE_NO_FLAGS = "Usage:\n  quorvel [command]\n\n" + COMMANDS + "\n" + MORE
ROOT_HELP = "A unified CLI that delegates to the platform's native secret store.\n\n" + ROOT_USAGE


SET_HELP = "Store a credential in the secret store (overwrites if exists)\n\n" + SET_USAGE
LIST_HELP = "List the service names of all secrets in the backend\n\n" + LIST_USAGE
LOGIN_HELP = "Retrieve the account/username for a service\n\n" + LOGIN_USAGE
PASSWORD_HELP = ("Retrieve the password for a service\n\n"
                 + usage("password <service> [flags]", help_flag("password"),
                         "password, client_secret"))
DELETE_HELP = ("Remove a credential from the secret store\n\n"
               + usage("delete <service> [flags]", help_flag("delete")))
EDIT_HELP = "Open the native credential manager UI\n\n" + usage("edit [flags]", help_flag("edit"))
VERSION_HELP = "Print the build version\n\n" + usage("version [flags]", help_flag("version"))
HELP_HELP = ("Help provides help for any command in the application.\n"
             "Simply type quorvel help [path to command] for full details.\n\n"
             + usage("help [command] [flags]", help_flag("help")))

COMPLETION_USAGE = (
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
    'Use "quorvel completion [command] --help" for more information about a command.\n'
)
COMPLETION_HELP = (
    "Generate the autocompletion script for quorvel for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n" + COMPLETION_USAGE
)


def shell_flags(shell: str) -> str:
    return (f"  -h, --help              help for {shell}\n"
            "      --no-descriptions   disable completion descriptions\n")


# The bash script's use line never gets " [flags]".
BASH_USAGE = usage("completion bash", shell_flags("bash"))
BASH_HELP = (
    "Generate the autocompletion script for the bash shell.\n"
    "\n"
    "The script needs the bash-completion package. If your shell does not have it\n"
    "yet, install it with your system's package manager.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "  source <(quorvel completion bash)\n"
    "\n"
    "To load completions for every new session, write the script once into the\n"
    "system's bash-completion directory as a file named quorvel, for example:\n"
    "\n"
    "  quorvel completion bash > /usr/share/bash-completion/completions/quorvel\n"
    "\n"
    "or, for your own account only:\n"
    "\n"
    "  quorvel completion bash > ~/.local/share/bash-completion/completions/quorvel\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" + BASH_USAGE
)
ZSH_HELP = (
    "Generate the autocompletion script for the zsh shell.\n"
    "\n"
    "The script needs zsh's completion system. If it is not enabled yet, enable it\n"
    "once with:\n"
    "\n"
    '  echo "autoload -Uz compinit && compinit" >> ~/.zshrc\n'
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "  source <(quorvel completion zsh)\n"
    "\n"
    "To load completions for every new session, write the script once as _quorvel\n"
    "into the first directory of your function path:\n"
    "\n"
    '  quorvel completion zsh > "${fpath[1]}/_quorvel"\n'
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" + usage("completion zsh [flags]", shell_flags("zsh"))
)
FISH_HELP = (
    "Generate the autocompletion script for the fish shell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "  quorvel completion fish | source\n"
    "\n"
    "To load completions for every new session, write the script once into your\n"
    "fish completions directory:\n"
    "\n"
    "  quorvel completion fish > ~/.config/fish/completions/quorvel.fish\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" + usage("completion fish [flags]", shell_flags("fish"))
)
POWERSHELL_HELP = (
    "Generate the autocompletion script for PowerShell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "  quorvel completion powershell | Out-String | Invoke-Expression\n"
    "\n"
    "To load completions for every new session, add the line above to your\n"
    "PowerShell profile (the file named by $PROFILE).\n"
    "\n" + usage("completion powershell [flags]", shell_flags("powershell"))
)


def unknown(word: str, *suggested: str) -> str:
    text = f'unknown command "{word}" for "quorvel"'
    if suggested:
        text += "\n\nDid you mean this?\n" + "".join(f"\t{s}\n" for s in suggested)
    return text


def help_row(name: str, args: list[str], stdout: str, **extra) -> dict:
    return {"name": f"help: {name}", "args": args, "env": NO_BACKEND, "stdout": stdout, **extra}


def error_row(name: str, args: list[str], stderr: str, **extra) -> dict:
    return {"name": f"error: {name}", "args": args, "env": NO_BACKEND, "status": 1,
            "stderr": stderr, **extra}


HELP = [
    help_row("no arguments print the root help", [], ROOT_HELP, **UNCHANGED),
    help_row("-h prints the root help", ["-h"], ROOT_HELP),
    help_row("--help prints the root help", ["--help"], ROOT_HELP),
    help_row("the help command alone prints the root help", ["help"], ROOT_HELP),
    help_row("a lone dash at the root is no command", ["-"], ROOT_HELP),
    help_row("set --help", ["set", "--help"], SET_HELP),
    help_row("help set", ["help", "set"], SET_HELP),
    help_row("login --help shows the aliases", ["login", "--help"], LOGIN_HELP),
    help_row("help username is the help of login", ["help", "username"], LOGIN_HELP),
    help_row("client_id -h is the help of login", ["client_id", "-h"], LOGIN_HELP),
    help_row("password --help shows the alias", ["password", "--help"], PASSWORD_HELP),
    help_row("help client_secret is the help of password", ["help", "client_secret"],
             PASSWORD_HELP),
    help_row("list --help", ["list", "--help"], LIST_HELP),
    help_row("delete -h", ["delete", "-h"], DELETE_HELP, **UNCHANGED),
    help_row("edit --help", ["edit", "--help"], EDIT_HELP),
    help_row("version --help", ["version", "--help"], VERSION_HELP),
    help_row("help help", ["help", "help"], HELP_HELP),
    help_row("help on a command ignores words after it", ["help", "list", "extra"], LIST_HELP),
    help_row("completion alone prints its help", ["completion"], COMPLETION_HELP),
    help_row("completion with an unknown shell prints its help", ["completion", "anything"],
             COMPLETION_HELP),
    help_row("completion bash --help has no [flags]", ["completion", "bash", "--help"],
             BASH_HELP),
    help_row("completion zsh --help", ["completion", "zsh", "--help"], ZSH_HELP),
    help_row("help completion fish", ["help", "completion", "fish"], FISH_HELP),
    help_row("completion powershell -h", ["completion", "powershell", "-h"], POWERSHELL_HELP),
    help_row("a help option before a command name takes it: the root help", ["--help", "set"],
             ROOT_HELP),
    help_row("an option with a value before a command name is the command's",
             ["--help=true", "set"], SET_HELP),
    help_row("-- before a command name leaves the root", ["--", "list"], ROOT_HELP),
    help_row("grouped letters with -h print the command's help", ["set", "-hy"], SET_HELP),
    help_row("help anywhere among the arguments", ["set", "a", "b", "c", "d", "-h"], SET_HELP,
             **UNCHANGED),
    help_row("the help command with an unknown topic", ["help", "foo"], "",
             stderr="Unknown help topic [`foo`]\n" + ROOT_USAGE_NO_FLAGS),
    help_row("the help command with two unknown words", ["help", "foo", "bar"], "",
             stderr="Unknown help topic [`foo` `bar`]\n" + ROOT_USAGE_NO_FLAGS),
]

# Every spelling of a boolean, as the value of --help on list: a true one
# prints the help, a false one runs the command (an empty store lists nothing).
TRUE_WORDS = ["1", "t", "T", "TRUE", "true", "True"]
FALSE_WORDS = ["0", "f", "F", "FALSE", "false", "False"]
SPELLINGS = [
    {"name": f"option value: list --help={word}", "args": ["list", f"--help={word}"],
     "stdout": LIST_HELP if word in TRUE_WORDS else ""}
    for word in TRUE_WORDS + FALSE_WORDS
] + [
    {"name": "option value: a letter takes one too, list -h=1", "args": ["list", "-h=1"],
     "stdout": LIST_HELP},
    {"name": "option value: list -h=false runs list", "args": ["list", "-h=false"]},
]

ERRORS = [
    error_row("a misspelt command gets a suggestion", ["logn"],
              error_with_help_hint(unknown("logn", "login"))),
    error_row("command names are case-sensitive", ["LIST"],
              error_with_help_hint(unknown("LIST", "list"))),
    error_row("an unknown command without suggestions is two lines", ["foo"],
              error_with_help_hint(unknown("foo"))),
    error_row("suggestions in the order the commands were added", ["e"],
              error_with_help_hint(unknown("e", "edit", "set"))),
    error_row("a prefix suggests the command", ["comp"],
              error_with_help_hint(unknown("comp", "completion"))),
    error_row("help is never suggested", ["hlep"], error_with_help_hint(unknown("hlep"))),
    error_row("a non-ASCII unknown command into files", ["Ünïcødé"],
              error_with_help_hint(unknown("Ünïcødé"))),
    error_row("a non-ASCII unknown command into pipes", ["Ünïcødé"],
              error_with_help_hint(unknown("Ünïcødé")),
              streams="pipes"),
    error_row("a word after a command without arguments", ["list", "extra"],
              error_with_usage('unknown command "extra" for "quorvel list"', LIST_USAGE)),
    error_row("a word after a completion shell", ["completion", "bash", "extra"],
              error_with_usage('unknown command "extra" for "quorvel completion bash"',
                               BASH_USAGE)),
    error_row("login without a service, before any backend", ["login"],
              error_with_usage("accepts 1 arg(s), received 0", LOGIN_USAGE), **UNCHANGED),
    error_row("an alias reports with the usage of its command", ["username"],
              error_with_usage("accepts 1 arg(s), received 0", LOGIN_USAGE)),
    error_row("set with one argument", ["set", "a"],
              error_with_usage("accepts between 2 and 3 arg(s), received 1", SET_USAGE)),
    error_row("set with four arguments", ["set", "a", "b", "c", "d"],
              error_with_usage("accepts between 2 and 3 arg(s), received 4",
                               SET_USAGE), **UNCHANGED),
    error_row("an unknown long option", ["list", "--nope"],
              error_with_usage("unknown flag: --nope", LIST_USAGE)),
    error_row("an unknown letter", ["list", "-x"],
              error_with_usage("unknown shorthand flag: 'x' in -x", LIST_USAGE)),
    error_row("an unknown letter after a known one", ["set", "-yx", "a", "b"],
              error_with_usage("unknown shorthand flag: 'x' in -x", SET_USAGE), **UNCHANGED),
    error_row("an unknown letter before a known one", ["set", "-xy", "a", "b"],
              error_with_usage("unknown shorthand flag: 'x' in -xy", SET_USAGE)),
    error_row("a password starting with a dash needs --", ["set", "svc", "-pw"],
              error_with_usage("unknown shorthand flag: 'p' in -pw", SET_USAGE)),
    error_row("three leading dashes", ["list", "---x"],
              error_with_usage("bad flag syntax: ---x", LIST_USAGE)),
    error_row("= right after two dashes", ["list", "--=x"],
              error_with_usage("bad flag syntax: --=x", LIST_USAGE)),
    error_row("a value that is no boolean", ["set", "--yes=maybe", "a", "b"],
              error_with_usage('invalid argument "maybe" for "-y, --yes" flag: '
                     'strconv.ParseBool: parsing "maybe": invalid syntax', SET_USAGE)),
    error_row("a letter's value that is no boolean", ["set", "-y=2", "a", "b"],
              error_with_usage('invalid argument "2" for "-y, --yes" flag: '
                     'strconv.ParseBool: parsing "2": invalid syntax', SET_USAGE)),
    error_row("options are checked before a command without action shows help",
              ["completion", "--nope"],
              error_with_usage("unknown flag: --nope", COMPLETION_USAGE)),
    error_row("the help command's own options", ["help", "--nope", "set"],
              error_with_usage("unknown flag: --nope",
                               usage("help [command] [flags]", help_flag("help")))),
    error_row("an unknown option before a command name takes it", ["--foo", "list"],
              error_with_usage("unknown flag: --foo", ROOT_USAGE)),
    error_row("an unknown letter at the root", ["-y"],
              error_with_usage("unknown shorthand flag: 'y' in -y", ROOT_USAGE)),
    error_row("after -- a word with a dash is an argument", ["list", "--", "-x"],
              error_with_usage('unknown command "-x" for "quorvel list"', LIST_USAGE)),
    error_row("after -- a word with a dash is counted", ["set", "--", "-a"],
              error_with_usage("accepts between 2 and 3 arg(s), received 1", SET_USAGE)),
    error_row("a lone dash is an argument", ["list", "-"],
              error_with_usage('unknown command "-" for "quorvel list"', LIST_USAGE)),
]

ALL_NAMES = ["completion", "delete", "edit", "help", "list", "login", "password", "set",
             "version"]
SHORT = {
    "completion": "Generate the autocompletion script for the specified shell",
    "delete": "Remove a credential from the secret store",
    "edit": "Open the native credential manager UI",
    "help": "Help about any command",
    "list": "List the service names of all secrets in the backend",
    "login": "Retrieve the account/username for a service",
    "password": "Retrieve the password for a service",
    "set": "Store a credential in the secret store (overwrites if exists)",
    "version": "Print the build version",
}
NO_FILES = "Completion ended with directive: NoFileComp\n"


def answer(*lines: str, directive: int = 4) -> str:
    return "".join(line + "\n" for line in lines) + f":{directive}\n"


def described(*names: str) -> list[str]:
    return [f"{n}\t{SHORT[n]}" for n in names]


COMPLETION = [
    {"name": "complete: commands after the program name", "args": ["__complete", ""],
     "stdout": answer(*described(*ALL_NAMES)), "stderr": NO_FILES},
    {"name": "complete: commands starting with se", "args": ["__complete", "se"],
     "stdout": answer(*described("set")), "stderr": NO_FILES},
    {"name": "complete: set's long options", "args": ["__complete", "set", "--"],
     "stdout": answer("--help\thelp for set", "--yes\tSkip confirmation when overwriting"),
     "stderr": NO_FILES},
    {"name": "complete: set's options, long and short", "args": ["__complete", "set", "-"],
     "stdout": answer("--help\thelp for set", "-h\thelp for set",
                      "--yes\tSkip confirmation when overwriting",
                      "-y\tSkip confirmation when overwriting"),
     "stderr": NO_FILES},
    {"name": "complete: no descriptions by the request's other name",
     "args": ["__completeNoDesc", ""], "stdout": answer(*ALL_NAMES), "stderr": NO_FILES},
    {"name": "complete: no descriptions by the setting",
     "args": ["__complete", ""], "env": {"QUORVEL_COMPLETION_DESCRIPTIONS": "false"},
     "stdout": answer(*ALL_NAMES), "stderr": NO_FILES},
    {"name": "complete: the shells of completion", "args": ["__complete", "completion", ""],
     "stdout": answer(*[f"{s}\tGenerate the autocompletion script for {s}"
                        for s in ("bash", "fish", "powershell", "zsh")]),
     "stderr": NO_FILES},
    {"name": "complete: the help command offers command names", "args": ["__complete", "help", "l"],
     "stdout": answer(*described("list", "login")), "stderr": NO_FILES},
    {"name": "complete: nothing for a command's arguments", "args": ["__complete", "login", ""],
     "stdout": answer(), "stderr": NO_FILES},
    {"name": "complete: an unknown command is an error", "args": ["__complete", "foo", ""],
     "stdout": answer(directive=1),
     "stderr": '[Error] unknown command "foo" for "quorvel"\n'
               "Completion ended with directive: Error\n"},
]

CONSOLE = [
    {"name": "console: the root help", "args": [], "env": NO_BACKEND,
     "screen": ROOT_HELP},
    {"name": "console: a non-ASCII unknown command", "args": ["Ünïcødé"], "env": NO_BACKEND,
     "status": 1, "screen": error_with_help_hint(unknown("Ünïcødé"))},
]

# Help and version that cannot be written (a full disk, a pipe whose reader
# has gone) are a failure like a result that cannot be: the reason on standard
# error, status 1. A completion script that cannot be written is an error of
# its command: the reason, its usage and an empty line, status 1. The reasons
# are each system's own words.
WRITE_FAILURES = {
    WINDOWS: (("full", "Disk full."), ("closed-pipe", "Pipe not connected.")),
    LINUX: (("full", "No space left on device"), ("closed-pipe", "Broken pipe")),
}
UNWRITABLE = [
    {"name": f"unwritable output ({platform}, {sink}): quorvel {' '.join(args)}".rstrip(),
     "args": args, "env": NO_BACKEND, "stdout_to": sink, "platforms": [platform], "status": 1,
     "stderr": (f"*** could not write to standard output: {reason}\n" if script_usage is None
                else error_with_usage(f"could not write to standard output: {reason}",
                                      script_usage))}
    for platform, sinks in WRITE_FAILURES.items()
    for sink, reason in sinks
    for args, script_usage in ([([], None), (["-h"], None), (["--help"], None), (["help"], None),
                                (["help", "set"], None), (["set", "--help"], None),
                                (["completion"], None), (["version"], None),
                                (["completion", "bash"], BASH_USAGE),
                                (["completion", "powershell", "--no-descriptions"],
                                 usage("completion powershell [flags]",
                                       shell_flags("powershell")))])
]

CASES = HELP + SPELLINGS + ERRORS + COMPLETION + CONSOLE + UNWRITABLE

"""The program's texts that more than one group of cases expects, written
once: the commands' usage and the two forms of a command-line error."""


def help_flag(name: str) -> str:
    """The help option's line in the usage of command `name`."""
    return f"  -h, --help   help for {name}\n"


YES_FLAG = "  -y, --yes    Skip confirmation when overwriting\n"


def usage(use: str, flags: str, aliases: str = "") -> str:
    """A command's usage text: its use line, aliases and flag lines."""
    text = f"Usage:\n  quorvel {use}\n"
    if aliases:
        text += f"\nAliases:\n  {aliases}\n"
    return text + "\nFlags:\n" + flags


SET_USAGE = usage("set <service> [<account>] <password> [flags]", help_flag("set") + YES_FLAG)
LIST_USAGE = usage("list [flags]", help_flag("list"))
LOGIN_USAGE = usage("login <service> [flags]", help_flag("login"), "login, username, client_id")
PASSWORD_USAGE = usage("password <service> [flags]", help_flag("password"),
                       "password, client_secret")
DELETE_USAGE = usage("delete <service> [flags]", help_flag("delete"))


def error_with_help_hint(message: str) -> str:
    """An unknown command: the error, then where to find the usage."""
    return f"Error: {message}\nRun 'quorvel --help' for usage.\n"


def error_with_usage(message: str, usage_text: str) -> str:
    """Any other error of the command line: the error, the usage, an empty line."""
    return f"Error: {message}\n{usage_text}\n"

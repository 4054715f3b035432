// Writes quorvel's manual page, quorvel(1), to standard output. Run at build
// time (cmake/linux_docs.cmake):
//
//   manual_page VERSION DATE
//
// The commands are taken from the program's own tree, which holds the
// commands that the command-line layer adds (help, completion) from the
// moment it is built: the page shows what a user's run sees. The other
// sections are this program's; where README.md and docs/ say the same
// (ENVIRONMENT, EXIT STATUS, EXAMPLES), the docs_manual test holds them to it.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/manual.h"
#include "cli/strings.h"
#include "cmd/root.h"
#include "cmd/store_choice.h"
#include "platform/io.h"

namespace {

using quorvel::cli::ManualEntry;
using quorvel::cli::ManualSection;

// The names `platform`'s build knows, as the refusal of another lists them.
std::string BackendsOf(std::string_view platform) {
  std::string names;
  for (const quorvel::cmd::KnownBackend& known : quorvel::cmd::knownBackendNames) {
    if (std::ranges::find(known.platforms, platform) == known.platforms.end()) continue;
    names += (names.empty() ? "" : ", ") + std::string(known.name);
  }
  return names;
}

quorvel::cli::ManualPage Page(const std::string& name, std::string version, std::string date) {
  return {
      .date = std::move(date),
      .version = std::move(version),
      .description =
          "On Linux, " + name +
          " keeps credentials in the desktop's Secret Service (GNOME Keyring, KeePassXC with its "
          "Secret Service integration, KWallet, or another provider), reached over the D-Bus "
          "session bus. Each service is one item in the default keyring, with the attributes "
          "service and username.\n\n" +
          "Results (an account, a password, service names) go to standard output; prompts, "
          "warnings and errors to standard error. A password is printed without a line break.",
      .sections =
          {
              ManualSection{
                  .heading = "ENVIRONMENT",
                  .entries =
                      {
                          ManualEntry{.term = std::string(quorvel::cmd::backendEnvVariable),
                                      .text = "The credential store to use. Unset or empty: the "
                                              "platform's own. Known to the Windows build: " +
                                              BackendsOf("windows") +
                                              "; to the Linux build: " + BackendsOf("linux") + "."},
                          ManualEntry{
                              .term =
                                  quorvel::cli::SettingVariable(name, "COMPLETION_DESCRIPTIONS"),
                              .text = "false (or 0, f, F, FALSE, False) leaves the descriptions "
                                      "out of shell completions."},
                          ManualEntry{.term = "BASH_COMP_DEBUG_FILE",
                                      .text = "When set, the completion scripts and the program "
                                              "append debug lines of each completion request "
                                              "to the file it names."},
                          ManualEntry{.term = "DBUS_SESSION_BUS_ADDRESS",
                                      .text = "The session bus on which the Secret Service is "
                                              "reached; set by the desktop session, or by "
                                              "dbus-run-session. Unset or empty: the user's bus "
                                              "at $XDG_RUNTIME_DIR/bus, or at /run/user/UID/bus "
                                              "when XDG_RUNTIME_DIR is unset too, if the user "
                                              "owns it. " +
                                              name + " never starts a bus."},
                          ManualEntry{.term = "XDG_RUNTIME_DIR",
                                      .text = "Where the user's session keeps its bus, when "
                                              "DBUS_SESSION_BUS_ADDRESS is unset."},
                      },
              },
              ManualSection{
                  .heading = "EXIT STATUS",
                  .entries =
                      {
                          ManualEntry{.term = "0",
                                      .text = "Success, including every printing of help, and "
                                              "a set that was not confirmed."},
                          ManualEntry{.term = "1",
                                      .text = "Any failure: an unknown command or option, a "
                                              "wrong number of arguments, a store that cannot "
                                              "be used, a credential that is not there."},
                      },
              },
              ManualSection{
                  .heading = "FILES",
                  .entries = {ManualEntry{
                      .text = "None. " + name +
                              " reads no configuration file and keeps no files of its own: "
                              "credentials live in the Secret Service provider's keyring (GNOME "
                              "Keyring keeps its keyrings in ~/.local/share/keyrings/)."}},
              },
              ManualSection{
                  .heading = "EXAMPLES",
                  .entries =
                      {
                          ManualEntry{.text = "Store an account and a password, read them back, "
                                              "list the services, and remove them:\n\n"
                                              "  " +
                                              name + " set github alice s3cret\n  " + name +
                                              " login github\n  " + name + " password github\n  " +
                                              name + " list\n  " + name + " delete github"},
                          ManualEntry{.text = "Use a password in a script without it reaching "
                                              "the screen or a file, in the environment of the "
                                              "program that needs it (its command line, unlike "
                                              "its environment, every user can read), and stop "
                                              "when it cannot be read:\n\n"
                                              "  pw=$(" +
                                              name +
                                              " password db.example.com) || exit 1\n"
                                              "  PGPASSWORD=$pw psql -h db.example.com -U alice"},
                          ManualEntry{.text = "Without a desktop session (over SSH, say), "
                                              "unlock the keyring, which reads its password from "
                                              "standard input (the first time, it makes a new "
                                              "keyring with it):\n\n"
                                              "  read -rsp 'Keyring password: ' pw && echo && "
                                              "printf '%s' \"$pw\" |\n"
                                              "    gnome-keyring-daemon --replace --unlock "
                                              "--components=secrets --daemonize >/dev/null\n"
                                              "  unset pw"},
                      },
              },
          },
  };
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::platform::Io& io = quorvel::platform::ProcessIo();
  if (argc != 3) {
    quorvel::IgnoreError(io.err.Write("usage: manual_page VERSION DATE\n"),
                         quorvel::platform::kNowhereToReport);
    return 2;
  }
  // The tree as every run sees it, the layer's own commands included.
  const quorvel::cmd::Commands program;
  const quorvel::cli::Command& root = program.rootCmd;
  quorvel::Status written =
      io.out.Write(quorvel::cli::ManualText(root, Page(root.Name(), argv[1], argv[2])));
  if (!written) {
    quorvel::IgnoreError(io.err.Write("manual_page: " + written.error().message() + "\n"),
                         quorvel::platform::kNowhereToReport);
    return 1;
  }
  return 0;
}

// Test-only stand-in for `quorvel completion SHELL [--no-descriptions]`:
// prints the completion script that the generator writes for "quorvel", so
// the scripts can be tried in real shells without the whole program.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/completion_scripts.h"

int main(int argc, char** argv) {
  bool descriptions = true;
  std::string_view shell;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-descriptions") {
      descriptions = false;
    } else if (shell.empty()) {
      shell = arg;
    } else {
      shell = {};
      break;
    }
  }
  auto script = quorvel::cli::CompletionScript(shell, "quorvel", descriptions);
  if (!script) {
    std::fputs("usage: completion_script bash|zsh|fish|powershell [--no-descriptions]\n", stderr);
    return 2;
  }
  return std::fwrite(script->data(), 1, script->size(), stdout) == script->size() ? 0 : 1;
}

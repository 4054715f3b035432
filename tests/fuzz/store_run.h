// One run of a store command that a fuzz target makes from its input, and
// the command line that runs it, for the targets that drive a backend
// through the whole command tree.
#pragma once

#include <string>
#include <vector>

namespace quorvel::fuzz {

enum class Command { kLogin, kPassword, kList, kDelete, kSetTwo, kSetThree, kEdit };

struct Run {
  Command command{};
  unsigned flags = 0;  // the target's own
  std::string service, account, password;
  std::vector<std::string> args;
  std::string stdin_text;
};

// Fills run.args from the command and its words ("--" before them, so that
// any text is a word); set with two words stores the service as the account.
inline void SetCommandLine(Run& run, bool yes) {
  static constexpr const char* kNames[] = {"login", "password", "list", "delete",
                                           "set",   "set",      "edit"};
  run.args = {kNames[static_cast<int>(run.command)]};
  if ((run.command == Command::kSetTwo || run.command == Command::kSetThree) && yes) {
    run.args.emplace_back("--yes");
  }
  run.args.emplace_back("--");
  switch (run.command) {
    case Command::kLogin:
    case Command::kPassword:
    case Command::kDelete:
      run.args.push_back(run.service);
      break;
    case Command::kSetTwo:
      run.account = run.service;
      run.args.insert(run.args.end(), {run.service, run.password});
      break;
    case Command::kSetThree:
      run.args.insert(run.args.end(), {run.service, run.account, run.password});
      break;
    case Command::kList:
    case Command::kEdit:
      break;
  }
}

}  // namespace quorvel::fuzz

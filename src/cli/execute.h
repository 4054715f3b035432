// Running a command tree on a command line.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/io.h"

namespace quorvel::cli {

// Runs the words after the program name on the tree under `root` and returns
// the exit status: 0 on success and whenever help is printed, 1 when an
// error is reported (a completion script that cannot be written is one) or
// when help or usage cannot be written ("*** <reason>" on stderr, see
// Abort), or the status of an ErrExit. The tree has its built-in commands and help options already
// (cli/builtins.h); a run only reads it. The words may hold a password: the
// run wipes them, and every copy it makes, before it returns.
//
// Order: resolve the command (a word left at the root is an unknown command:
// "Error: ..." and a pointer to --help); parse its options; print its help
// when asked or when it has no action; check its arguments; run the nearest
// persistent pre-run hook; run the action. Option, argument, hook and action
// errors print "Error: ..." and the command's usage text, all on stderr.
int Execute(const Command& root, std::vector<std::string> args, platform::Io& io);

}  // namespace quorvel::cli

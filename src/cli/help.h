// Usage and help text of a command, rendered from the command's data.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace quorvel::cli {

// The parent's path and the use line, plus " [flags]" when the command has a
// visible option, the use line does not mention "[flags]" and the command
// does not ask to go without.
std::string UseLine(const Command& c);

// The "Flags:" block: one line per visible option, sorted by long name, help
// texts in one column three spaces after the longest "  -x, --name" part;
// trailing white space of the block removed.
std::string OptionLines(const std::vector<Option>& options);

// "Usage:" and the sections that apply, ending in a line break.
std::string UsageText(const Command& c);

// The same as it reads before the command is given its help option: the help
// command answers an unknown topic with the root's usage so, without the
// "Flags:" section that the help option alone would make.
std::string UsageTextWithoutHelpOption(const Command& c);

// The long (else short) description and, for a command with an action or
// listed children, the usage text.
std::string HelpText(const Command& c);

}  // namespace quorvel::cli

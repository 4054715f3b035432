// The command line as the program's code sees it.
#pragma once

#include <string>
#include <vector>

namespace quorvel::platform {

// The words after the program name, as UTF-8. `argv` holds `argc`
// NUL-terminated UTF-16 words, already split by the Windows rules (as wmain
// receives them); unpaired surrogates are kept, as their own UTF-8 sequence.
std::vector<std::string> ArgumentsFromUtf16(int argc, const char16_t* const* argv);

}  // namespace quorvel::platform

#include <algorithm>
#include <cstring>

#include "platform/args.h"

namespace quorvel::platform {

// The argv strings are the memory that /proc/PID/cmdline and ps read.
void HideArgument(std::size_t index, int argc, char** argv) {
  if (argv == nullptr || argc < 0 || index + 1 >= static_cast<std::size_t>(argc)) return;
  char* word = argv[index + 1];
  if (word == nullptr) return;
  std::fill(word, word + std::strlen(word), kHiddenArgumentFill);
}

}  // namespace quorvel::platform

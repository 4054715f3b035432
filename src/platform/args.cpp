#include "platform/args.h"

#include "base/text.h"

namespace quorvel::platform {

std::vector<std::string> ArgumentsFromUtf16(int argc, const char16_t* const* argv) {
  std::vector<std::string> args;
  // Sized once: growing would leave copies of the words (a password among
  // them) in freed memory.
  if (argc > 1) args.reserve(static_cast<std::size_t>(argc - 1));
  for (int i = 1; i < argc && argv != nullptr; ++i) args.push_back(text::ToUtf8(argv[i]));
  return args;
}

}  // namespace quorvel::platform

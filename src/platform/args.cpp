#include "platform/args.h"

#include "base/text.h"

namespace quorvel::platform {

std::vector<std::string> ArgumentsFromUtf16(int argc, const char16_t* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv != nullptr; ++i) args.push_back(text::ToUtf8(argv[i]));
  return args;
}

}  // namespace quorvel::platform

// STUB: stands in for the command tree until it is merged. It knows no
// commands: any first word is unknown, no words at all succeed.
#include "cmd/root.h"

namespace quorvel::cmd {

int Execute(const std::vector<std::string>& args, platform::Io& io) {
  if (args.empty()) return 0;
  (void)io.err.Write("Error: unknown command \"" + args.front() + "\" for \"quorvel\"\n");
  return 1;
}

}  // namespace quorvel::cmd

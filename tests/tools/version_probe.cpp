// Test-only: prints the version this build resolves to, as the version
// command does, so that build tests can check what a build recorded.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "cmd/version.h"

int wmain() {
  // Bytes out unchanged: no CR before the line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  std::string line = quorvel::cmd::resolveVersion() + "\n";
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() ? 0 : 1;
}

// Test-only: prompts on standard error, reads one line from standard input
// the way quorvel does and writes its bytes in hex to standard output, so that
// a test can see exactly what a console (or a file) delivered.
//   echo_line        writes "> ", then "line=" HEX and a line feed
#include <string>

#include "platform/io.h"

int wmain() {
  quorvel::platform::Io& io = quorvel::platform::ProcessIo();
  static constexpr char kDigits[] = "0123456789abcdef";
  if (!io.err.Write("> ")) return 1;
  std::string hex = "line=";
  const quorvel::Result<std::string> line = io.in.ReadLine();
  if (!line) return 2;  // interrupted
  for (const char byte : *line) {
    const auto c = static_cast<unsigned char>(byte);
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return io.out.Write(hex + "\n") ? 0 : 1;
}

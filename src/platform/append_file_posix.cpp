#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/append_file.h"

namespace quorvel::platform {

Status AppendToFile(const std::string& path, std::string_view text) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "ab"),
                                                       &std::fclose);
  if (!f) return Fail("cannot open " + path + ": " + std::strerror(errno));
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
    return Fail("cannot write " + path);
  }
  return {};
}

}  // namespace quorvel::platform

// Standard streams and environment on POSIX systems: UTF-8 bytes pass
// through unchanged.
#include "platform/io_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/streams.h"

namespace quorvel::platform {
namespace {

class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string stream) : fd_(fd), stream_(std::move(stream)) {}

  Status Write(std::string_view utf8) override {
    while (!utf8.empty()) {
      const ssize_t n = ::write(fd_, utf8.data(), utf8.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail("could not write to " + stream_ + ": " +
                    std::generic_category().message(errno));
      }
      utf8.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  bool IsTerminal() const override { return ::isatty(fd_) == 1; }

 private:
  int fd_;
  std::string stream_;
};

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}

  Result<std::size_t> Read(std::span<char> dst) override {
    for (;;) {
      const ssize_t n = ::read(fd_, dst.data(), dst.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) {
        return Fail("could not read standard input: " + std::generic_category().message(errno));
      }
    }
  }

 private:
  int fd_;
};

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    // A name with a NUL byte cannot be asked for, so no variable has it.
    if (name.find('\0') != std::string::npos) return std::nullopt;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return value;
  }

  std::vector<std::string> Entries() const override {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      entries.emplace_back(*entry);
    }
    return entries;
  }
};

}  // namespace

std::unique_ptr<Writer> NewFdWriter(int fd, std::string stream) {
  return std::make_unique<FdWriter>(fd, std::move(stream));
}

std::unique_ptr<Reader> NewFdReader(int fd) {
  return std::make_unique<LineReader>(std::make_unique<FdSource>(fd));
}

// Never destroyed, so that code running at exit can still write.
Io& ProcessIo() {
  static Io& io =
      *new Io{*new FdWriter(STDOUT_FILENO, "standard output"),
              *new FdWriter(STDERR_FILENO, "standard error"),
              *new LineReader(std::make_unique<FdSource>(STDIN_FILENO)), *new ProcessEnvironment()};
  return io;
}

}  // namespace quorvel::platform

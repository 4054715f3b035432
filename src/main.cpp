// Minimal entry: UTF-8 arguments and plain stdio streams.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/text.h"
#include "cmd/root.h"
#include "platform/io.h"

namespace {

using quorvel::Status;

class FileWriter : public quorvel::platform::Writer {
 public:
  explicit FileWriter(std::FILE* f) : f_(f) {}
  Status Write(std::string_view utf8) override {
    if (std::fwrite(utf8.data(), 1, utf8.size(), f_) != utf8.size() || std::fflush(f_) != 0) {
      return quorvel::Fail("write error");
    }
    return {};
  }

 private:
  std::FILE* f_;
};

class FileReader : public quorvel::platform::Reader {
 public:
  std::string ReadLine() override {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
      line += static_cast<char>(c);
      if (c == '\n') break;
    }
    return line;
  }
};

class ProcessEnvironment : public quorvel::platform::Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
#ifdef _WIN32
    auto wide = quorvel::text::ToUtf16(name);
    if (!wide) return std::nullopt;
    const wchar_t* v = _wgetenv(reinterpret_cast<const wchar_t*>(wide->c_str()));
    if (v == nullptr) return std::nullopt;
    return quorvel::text::ToUtf8(reinterpret_cast<const char16_t*>(v));
#else
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
#endif
  }
};

int Run(std::vector<std::string> args) {
  FileWriter out(stdout);
  FileWriter err(stderr);
  FileReader in;
  ProcessEnvironment env;
  quorvel::platform::Io io{out, err, in, env};
  return quorvel::cmd::Execute(args, io);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(quorvel::text::ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  }
  return Run(std::move(args));
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif

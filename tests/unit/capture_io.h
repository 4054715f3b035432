// An Io whose streams are strings and whose environment is a map, for running
// command lines in-process.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/io.h"

namespace quorvel::fake {

class StringWriter : public platform::Writer {
 public:
  Status Write(std::string_view utf8) override {
    if (fail) return Fail("write failed");
    text += utf8;
    return {};
  }
  std::string text;
  bool fail = false;  // every write fails, as on a closed pipe
};

class StringReader : public platform::Reader {
 public:
  std::string ReadLine() override {
    const std::size_t end = input.find('\n');
    const std::size_t n = end == std::string::npos ? input.size() : end + 1;
    std::string line = input.substr(0, n);
    input.erase(0, n);
    return line;
  }
  std::string input;
};

class MapEnvironment : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> vars;
};

struct CapturedIo {
  StringWriter out;
  StringWriter err;
  StringReader in;
  MapEnvironment env;
  platform::Io io{out, err, in, env};

  // Empty streams again; the environment stays.
  void Reset() {
    out.text.clear();
    err.text.clear();
    out.fail = err.fail = false;
  }
};

}  // namespace quorvel::fake

// In-memory streams and environment for tests and fuzzers: run code against
// an Io, then look at what it wrote.
//
//   platform::FakeIo fake;
//   fake.in.SetInput("yes\n");
//   fake.env.Set("QUORVEL_BACKEND", "");
//   int status = cmd::Execute({"list"}, fake.io);
//   EXPECT_EQ(fake.out.text(), "...");
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/io.h"
#include "platform/streams.h"

namespace quorvel::platform {

// Collects what is written. After FailWith(), every write fails with that
// error and keeps nothing, as a closed pipe or a full disk would. Not a
// terminal unless SetTerminal says so.
class StringWriter final : public Writer {
 public:
  Status Write(std::string_view utf8) override {
    if (failure_) return Fail(*failure_);
    text_ += utf8;
    return {};
  }
  bool IsTerminal() const override { return terminal_; }
  void SetTerminal(bool terminal) { terminal_ = terminal; }
  void FailWith(Error e) { failure_ = std::move(e); }
  const std::string& text() const { return text_; }
  // Empty again, and writable again.
  void Clear() {
    text_.clear();
    failure_.reset();
  }

 private:
  std::string text_;
  std::optional<Error> failure_;
  bool terminal_ = false;
};

// Serves the bytes of a string, at most `chunk` per read, then end of input;
// with FailAtEnd() a read error instead of the end, with InterruptAtEnd() an
// interrupt (the user pressed Ctrl+C).
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t chunk = SIZE_MAX)
      : data_(std::move(data)), chunk_(std::max<std::size_t>(chunk, 1)) {}
  Result<std::size_t> Read(std::span<char> dst) override {
    if (pos_ == data_.size() && interrupt_at_end_) return Fail(Error::Make<ErrInterrupted>());
    if (pos_ == data_.size() && fail_at_end_) return Fail("read failed");
    const std::size_t n = std::min({dst.size(), chunk_, data_.size() - pos_});
    if (n > 0) std::memcpy(dst.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void FailAtEnd() { fail_at_end_ = true; }
  void InterruptAtEnd() { interrupt_at_end_ = true; }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  bool fail_at_end_ = false;
  bool interrupt_at_end_ = false;
};

// A standard input holding the given text, read by the same line rule as the
// real one. Empty input is at its end at once.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string input = {}) { SetInput(std::move(input)); }
  // Replaces whatever is left with `input`.
  void SetInput(std::string input) {
    lines_ = std::make_unique<LineReader>(std::make_unique<StringSource>(std::move(input)));
  }
  // Replaces whatever is left with `input`, after which the user interrupts
  // the read (Ctrl+C) instead of ending the input.
  void SetInputThenInterrupt(std::string input) {
    auto source = std::make_unique<StringSource>(std::move(input));
    source->InterruptAtEnd();
    lines_ = std::make_unique<LineReader>(std::move(source));
  }
  Status ReadLineInPieces(const std::function<void(std::string_view)>& take) override {
    return lines_->ReadLineInPieces(take);
  }

 private:
  std::unique_ptr<LineReader> lines_;
};

// An environment holding exactly the variables set on it.
class MapEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> Entries() const override {
    std::vector<std::string> entries;
    entries.reserve(vars_.size());
    for (const auto& [name, value] : vars_) entries.push_back(name + "=" + value);
    return entries;
  }
  void Set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void Unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string> vars_;
};

// All of the above, wired into an Io: fake.io is what code under test gets.
struct FakeIo {
  FakeIo() = default;
  // io refers to the members: a copy would point into the original.
  FakeIo(const FakeIo&) = delete;
  FakeIo& operator=(const FakeIo&) = delete;
  ~FakeIo() = default;

  // Empty, writable streams and no input again; the environment stays.
  void Reset() {
    out.Clear();
    err.Clear();
    in.SetInput({});
  }

  StringWriter out;
  StringWriter err;
  StringReader in;
  MapEnvironment env;
  Io io{out, err, in, env};
};

}  // namespace quorvel::platform

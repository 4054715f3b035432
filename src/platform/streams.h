// Portable pieces of the standard-stream implementations: line reading over
// any byte source, and the text conversions a console needs.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/io.h"

namespace quorvel::platform {

// Where a LineReader gets its bytes from: a file, a pipe, a console.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most dst.size() (> 0) bytes into dst: their count, 0 at end of
  // input, or an error when reading failed (ErrInterrupted when the user
  // interrupted it).
  [[nodiscard]] virtual Result<std::size_t> Read(std::span<char> dst) = 0;
};

// Reads lines through a buffer of kBufferSize bytes. A line longer than the
// buffer is still read whole, a buffer at a time; bytes after its line feed
// stay in the buffer for the next line. An interrupted read fails the line;
// other read errors end it where it stands.
class LineReader final : public Reader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit LineReader(std::unique_ptr<ByteSource> source);
  Status ReadLineInPieces(const std::function<void(std::string_view)>& take) override;

 private:
  std::unique_ptr<ByteSource> source_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
};

// UTF-16 for the console's wide-character write. Unlike text::ToUtf16 it
// never fails: a NUL byte becomes a NUL unit, so any text can be shown.
std::u16string ToConsoleText(std::string_view utf8);

// Joins UTF-16 that arrives in pieces into UTF-8: a high surrogate at the end
// of a piece waits for the next piece, where its low half may be.
class Utf16Joiner {
 public:
  // The UTF-8 for `piece`, less a trailing high surrogate kept for later.
  std::string Feed(std::u16string_view piece);
  // The UTF-8 for a surrogate still held back (the input has ended).
  std::string Finish();

 private:
  char16_t held_ = 0;
};

}  // namespace quorvel::platform

// Reads a fuzz input front to back as bytes and length-prefixed fields.
// Past the end every byte is 0 and every field empty, so that any input,
// however short, describes a whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

class InputReader {
 public:
  explicit InputReader(std::string_view data) : data_(data) {}

  std::uint8_t Byte() {
    if (data_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(data_.front());
    data_.remove_prefix(1);
    return b;
  }

  // A length byte, then that many bytes; a length byte of 255 is followed by
  // a 16-bit little-endian length, for the rare long field.
  std::string Field() {
    std::size_t n = Byte();
    if (n == 255) n = Byte() | (std::size_t{Byte()} << 8);
    const std::string_view field = data_.substr(0, n);
    data_.remove_prefix(field.size());
    return std::string(field);
  }

 private:
  std::string_view data_;
};

// The text a command-line word can hold: no NUL.
inline std::string Word(std::string s) {
  std::erase(s, '\0');
  return s;
}

}  // namespace quorvel::fuzz

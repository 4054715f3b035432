#include "platform/streams.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace quorvel::platform {

LineReader::LineReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

Result<std::string> Reader::ReadLine() {
  std::string line;
  const Status read = ReadLineInPieces([&line](std::string_view piece) { line += piece; });
  if (!read) {
    text::Wipe(line);
    return Fail(read.error());
  }
  return line;
}

Status LineReader::ReadLineInPieces(const std::function<void(std::string_view)>& take) {
  for (;;) {
    const std::string_view unread(buffer_.data() + begin_, end_ - begin_);
    if (const std::size_t lf = unread.find('\n'); lf != std::string_view::npos) {
      begin_ += lf + 1;
      take(unread.substr(0, lf + 1));
      return {};
    }
    if (!unread.empty()) take(unread);
    begin_ = end_ = 0;
    // End of input and read errors both end the line where it stands; an
    // interrupt ends the read.
    Result<std::size_t> n = source_->Read(buffer_);
    if (!n && n.error().Is<ErrInterrupted>()) return Fail(n.error());
    if (!n || *n == 0) return {};
    end_ = std::min(*n, buffer_.size());
  }
}

std::u16string ToConsoleText(std::string_view utf8) {
  // The text may be a secret: reserving the most it can need means no
  // reallocation leaves a copy behind in freed memory.
  std::u16string out;
  out.reserve(utf8.size());
  for (;;) {
    const std::size_t nul = utf8.find('\0');
    // Without NUL bytes the conversion cannot fail.
    if (Result<std::u16string> part = text::ToUtf16(utf8.substr(0, nul))) {
      out += *part;
      text::Wipe(*part);
    }
    if (nul == std::string_view::npos) return out;
    out += u'\0';
    utf8.remove_prefix(nul + 1);
  }
}

std::string Utf16Joiner::Feed(std::u16string_view piece) {
  std::u16string units;
  if (held_ != 0) units += std::exchange(held_, char16_t{0});
  units += piece;
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
    held_ = units.back();
    units.pop_back();
  }
  // ToUtf8 stops at a NUL unit; a console can deliver one, so go around it.
  std::string out;
  std::u16string_view rest = units;
  for (;;) {
    const std::size_t nul = rest.find(u'\0');
    out += text::ToUtf8(rest.substr(0, nul));
    if (nul == std::u16string_view::npos) return out;
    out += '\0';
    rest.remove_prefix(nul + 1);
  }
}

std::string Utf16Joiner::Finish() {
  if (held_ == 0) return {};
  const char16_t unit[1] = {std::exchange(held_, char16_t{0})};
  return text::ToUtf8(std::u16string_view(unit, 1));
}

}  // namespace quorvel::platform

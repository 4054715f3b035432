#include "platform/streams.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace quorvel::platform {

LineReader::LineReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

Result<std::string> LineReader::ReadLine() {
  std::string line;
  for (;;) {
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto lf = std::find(first, last, '\n');
    if (lf != last) {
      line.append(first, lf + 1);
      begin_ += static_cast<std::size_t>(lf + 1 - first);
      return line;
    }
    line.append(first, last);
    begin_ = end_ = 0;
    // End of input and read errors both end the line where it stands; an
    // interrupt ends the read.
    Result<std::size_t> n = source_->Read(buffer_);
    if (!n && n.error().Is<ErrInterrupted>()) {
      text::Wipe(line);
      return Fail(n.error());
    }
    if (!n || *n == 0) return line;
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

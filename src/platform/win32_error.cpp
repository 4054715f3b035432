#include "platform/win32_error.h"

#include <utility>

#include "base/text.h"

namespace quorvel::platform {

ErrWin32::ErrWin32(std::string operation, std::uint32_t code, std::string text)
    : ErrorNode(std::move(text)), Operation(std::move(operation)), Code(code) {}

Error Win32Error(std::string operation, std::uint32_t code, std::string text) {
  return Error::Make<ErrWin32>(std::move(operation), code, std::move(text));
}

std::string Win32ErrorText(std::uint32_t code, const SystemMessageLookup& lookup) {
  constexpr std::uint32_t kUsEnglish = 0x409;
  for (std::uint32_t language : {kUsEnglish, std::uint32_t{0}}) {
    std::optional<std::u16string> message = lookup(code, language);
    if (!message) continue;
    std::string text = text::ToUtf8(*message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A message of nothing but line breaks says nothing: try on, then fall back.
    if (!text.empty()) return text;
  }
  return "winapi error #" + std::to_string(code);
}

}  // namespace quorvel::platform

#include <utility>

#include "platform/win32.h"
#include "platform/win32_error.h"

namespace quorvel::platform {

std::optional<std::u16string> SystemMessage(std::uint32_t code, std::uint32_t language) {
  constexpr DWORD kUnits = 300;
  wchar_t buffer[kUnits];
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, language, buffer, kUnits, nullptr);
  if (n == 0) return std::nullopt;
  return std::u16string(win32::Utf16(buffer), n);
}

std::string Win32ErrorText(std::uint32_t code) { return Win32ErrorText(code, SystemMessage); }

Error Win32Error(std::string operation, std::uint32_t code) {
  return Win32Error(std::move(operation), code, Win32ErrorText(code));
}

Error SystemError(std::string_view context, std::string operation, std::uint32_t code) {
  return Error::WithCause(context, Win32Error(std::move(operation), code));
}

}  // namespace quorvel::platform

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

Error SystemError(std::string_view context, std::uint32_t code) {
  return Error::New(std::string(context) + ": " + Win32ErrorText(code));
}

}  // namespace quorvel::platform

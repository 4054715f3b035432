#include <array>

#include "base/text.h"
#include "platform/win32.h"

namespace quorvel::win32 {

std::string SystemMessage(DWORD code) {
  constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  std::array<wchar_t, 300> buf{};
  DWORD n = 0;
  constexpr DWORD kUsEnglish = 0x0409;
  for (const DWORD lang : {kUsEnglish, DWORD{0}}) {
    n = ::FormatMessageW(kFlags, nullptr, code, lang, buf.data(), static_cast<DWORD>(buf.size()),
                         nullptr);
    if (n != 0) break;
  }
  if (n == 0) return "winapi error #" + std::to_string(code);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  return text::ToUtf8(std::u16string_view(Utf16(buf.data()), n));
}

Error SystemError(std::string_view context, DWORD code) {
  std::string message(context);
  message += ": ";
  message += SystemMessage(code);
  return Error::New(std::move(message));
}

}  // namespace quorvel::win32

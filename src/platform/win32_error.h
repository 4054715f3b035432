// Win32 failures as this program's errors and messages show them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel::platform {

// A Win32 call that failed: which one (`Operation`, such as "CredReadW") and
// the code it left (`Code`). Its message is the system's text for the code
// (see Win32ErrorText), with whatever the caller adds on what the code means
// there. Callers wrap it with their context and find it in the chain.
class ErrWin32 : public ErrorNode {
 public:
  ErrWin32(std::string operation, std::uint32_t code, std::string text);
  const std::string Operation;
  const std::uint32_t Code;
};

// An ErrWin32 with the message `text`.
Error Win32Error(std::string operation, std::uint32_t code, std::string text);

// The system's message for a code in a language (0 = the default one), or
// nothing when the system has none.
using SystemMessageLookup =
    std::function<std::optional<std::u16string>(std::uint32_t code, std::uint32_t language)>;

// The message for `code` from `lookup`, asked in US English (0x409) first and
// then in the default language, with trailing line feeds and carriage returns
// removed; "winapi error #N" when neither gives any text.
std::string Win32ErrorText(std::uint32_t code, const SystemMessageLookup& lookup);

// PER PLATFORM, this header's one place that differs by system: the
// system's own messages, which only Windows has.
#ifdef _WIN32
// FormatMessageW from the system table, inserts ignored, into a buffer of 300
// UTF-16 units; nothing when that fails.
std::optional<std::u16string> SystemMessage(std::uint32_t code, std::uint32_t language);

// Win32ErrorText with the system's own messages.
std::string Win32ErrorText(std::uint32_t code);

// An ErrWin32 with the system's text for `code`.
Error Win32Error(std::string operation, std::uint32_t code);

// An error "context: <the system's text for code>" that keeps the ErrWin32
// of `operation` and `code` as its cause.
Error SystemError(std::string_view context, std::string operation, std::uint32_t code);
#endif

}  // namespace quorvel::platform

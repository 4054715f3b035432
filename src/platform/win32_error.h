// The text of a Win32 error code as this program's messages show it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel::platform {

// The system's message for a code in a language (0 = the default one), or
// nothing when the system has none.
using SystemMessageLookup =
    std::function<std::optional<std::u16string>(std::uint32_t code, std::uint32_t language)>;

// The message for `code` from `lookup`, asked in US English (0x409) first and
// then in the default language, with trailing line feeds and carriage returns
// removed; "winapi error #N" when neither gives any text.
std::string Win32ErrorText(std::uint32_t code, const SystemMessageLookup& lookup);

#ifdef _WIN32
// FormatMessageW from the system table, inserts ignored, into a buffer of 300
// UTF-16 units; nothing when that fails.
std::optional<std::u16string> SystemMessage(std::uint32_t code, std::uint32_t language);

// Win32ErrorText with the system's own messages.
std::string Win32ErrorText(std::uint32_t code);

// An error "context: text" for `code`.
Error SystemError(std::string_view context, std::uint32_t code);
#endif

}  // namespace quorvel::platform

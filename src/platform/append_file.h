// Appending to a named file, for optional diagnostics the user asks for.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel::platform {

// Appends `text` to the file named `path` (UTF-8), creating it if missing.
[[nodiscard]] Status AppendToFile(const std::string& path, std::string_view text);

}  // namespace quorvel::platform

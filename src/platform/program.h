// Finding and starting other programs (POSIX hosts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::platform {

// The first executable regular file called `name` in the colon-separated
// directory list `path_list` (a PATH value). Only absolute entries are
// searched: empty and relative ones would make the current directory decide
// what runs.
std::optional<std::string> FindOnPath(std::string_view name, std::string_view path_list);

// Starts `path` with `args` (args[0] included) in a session of its own, with
// no standard streams attached and the current environment, and returns
// without waiting for it.
[[nodiscard]] Status StartDetached(const std::string& path, const std::vector<std::string>& args);

}  // namespace quorvel::platform

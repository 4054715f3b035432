// Starting another program on Windows. The program is looked up only in the
// absolute entries of PATH: never in the current directory or the directory of
// this program, so a file planted there cannot be started in its place.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::platform {

// The entries of a Windows PATH value in order: split at ';', double quotes
// removed (a quoted part may hold ';'), empty entries dropped.
std::vector<std::string> SplitPathList(std::string_view path);

// Whether `path` is absolute by the Windows rules: a drive letter, a colon and
// a separator ("C:\x", "C:/x"), or a UNC name ("\\server\share"). "\x" and
// "C:x" depend on the current drive or directory and are not.
bool IsAbsolutePath(std::string_view path);

// The full names to try for the bare file name `program`, in order: one per
// absolute PATH entry, relative entries skipped.
std::vector<std::string> ExecutableCandidates(std::string_view program, std::string_view path);

// The first candidate for which `is_file` holds, or the error
// `exec: "NAME": executable file not found in %PATH%`.
Result<std::string> SearchExecutable(std::string_view program, std::string_view path,
                                     const std::function<bool(const std::string&)>& is_file);

// A command line that the standard Windows rules split back into exactly
// `args`; the first is quoted as a program name, the others as arguments.
std::string BuildCommandLine(std::span<const std::string> args);

#ifdef _WIN32
// SearchExecutable on this process's PATH and file system.
Result<std::string> FindExecutable(std::string_view program);

// Starts `program` (found by FindExecutable) with `args` without waiting for
// it, with no handles or standard streams inherited and no console.
Status StartDetached(std::string_view program, std::span<const std::string> args);
#endif

}  // namespace quorvel::platform

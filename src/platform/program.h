// Finding and starting other programs. A program is looked up only in the
// absolute entries of PATH: never in the current directory or through a
// relative entry, so a file planted there cannot be started in its place.
//
// The PATH rules of both systems are here for every build (and tested on any
// host); FindOnPath, StartDetached and StartOnPath use this system's.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/io.h"

namespace quorvel::platform {

// How a system writes PATH and absolute file names.
enum class PathStyle {
  kPosix,    // entries split at ':'; absolute names start with '/'
  kWindows,  // entries split at ';', double quotes group; "C:\x", "C:/x", "\\server\share"
};

// PER PLATFORM, this header's one declaration that differs by system: the
// rules of the system this program runs on.
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

// The entries of a PATH value in order, empty entries dropped. In the Windows
// style double quotes are removed, and a quoted part may hold ';'.
std::vector<std::string> SplitPathList(std::string_view path, PathStyle style);

// Whether `path` is absolute. In the Windows style that is a drive letter, a
// colon and a separator, or a UNC name; "\x" and "C:x" depend on the current
// drive or directory and are not.
bool IsAbsolutePath(std::string_view path, PathStyle style);

// The full names to try for `program`, in order: one per absolute entry of
// the PATH value `path`. None when `program` is empty or holds a separator.
std::vector<std::string> ExecutableCandidates(std::string_view program, std::string_view path,
                                              PathStyle style);

// The program is on none of the entries of PATH that are searched.
class ErrNotOnPath : public ErrorNode {
 public:
  using ErrorNode::ErrorNode;
};

// The first candidate for which `is_file` holds, or the ErrNotOnPath
// `exec: "NAME": executable file not found in %PATH%` ($PATH in the POSIX style).
Result<std::string> SearchExecutable(std::string_view program, std::string_view path,
                                     const std::function<bool(const std::string&)>& is_file,
                                     PathStyle style);

// A Windows command line that the standard rules split back into exactly
// `args`; the first is quoted as a program name, the others as arguments.
std::string BuildCommandLine(std::span<const std::string> args);

// Whether `path` names a file that this system can start (a regular file we
// may execute; on Windows, any file that is not a directory).
bool IsExecutableFile(const std::string& path);

// SearchExecutable with this system's rules and files.
Result<std::string> FindOnPath(std::string_view program, std::string_view path);

// Starts the program at the absolute name `path` with the arguments `args`
// (the program sees `path` as its own name before them) and the variables of
// `environment`, and returns without waiting for it. The program gets no
// standard streams or handles of ours, no console and, on POSIX, a session of
// its own, so that closing our terminal does not close it. On Windows it
// starts in the system directory, so that its own library search never looks
// in the user's current directory.
[[nodiscard]] Status StartDetached(const std::string& path, std::span<const std::string> args,
                                   const Environment& environment);

// The failure to start the program at `path`, on any system:
// `exec: "PATH": <the cause's message>`, keeping `cause`.
Error StartFailure(std::string_view path, Error cause);

// Finds `program` on the PATH of `environment` (FindOnPath) and starts it
// there with `args` and that environment (StartDetached): the one way the
// program starts another. ErrNotOnPath when it is not found.
[[nodiscard]] Status StartOnPath(const Environment& environment, std::string_view program,
                                 std::span<const std::string> args);

}  // namespace quorvel::platform

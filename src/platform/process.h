// What the program needs to know about, and do to, its own process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// A running process as the start check sees it.
struct ProcessFacts {
  std::string path;         // its executable file, full name
  std::uint64_t created{};  // creation time, in the system's clock ticks
};

// What the start check asks the system; tests put a fake in.
class ProcessQuery {
 public:
  virtual ~ProcessQuery() = default;
  // The id the system recorded at start for the process that started this
  // one; once that process has ended, the id may name another.
  virtual std::optional<std::uint32_t> ParentId() = 0;
  // The creation time of this process.
  virtual std::optional<std::uint64_t> OwnCreationTime() = 0;
  // The process with this id, if it runs and may be asked about.
  virtual std::optional<ProcessFacts> Describe(std::uint32_t id) = 0;
};

// The system's answers. Outside Windows there is never a parent id.
ProcessQuery& SystemProcessQuery();

// The executable file name (without directory) of the process that started
// this one, if it still runs; nothing when it cannot be found. A process under
// the parent's id that was created after this one is not the parent: the
// parent has ended and its id went to a newer process.
std::optional<std::string> ParentProcessName(ProcessQuery& query);
std::optional<std::string> ParentProcessName();  // with SystemProcessQuery()

// Whether the program was started from the Windows desktop shell, that is its
// parent's executable name is exactly "explorer.exe" (case matters). Any
// failure to find out counts as no.
bool StartedFromDesktop(ProcessQuery& query);
bool StartedFromDesktop();  // with SystemProcessQuery()

// What a start from the desktop shell is told before the program gives up.
inline constexpr std::string_view kDesktopStartMessage =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

// How long that message stays up: the console window closes with the program.
inline constexpr std::chrono::seconds kDesktopStartPause{5};

// Blocks the calling thread for `duration`.
void Pause(std::chrono::milliseconds duration);

// Keeps this process's memory, which will hold secrets, out of crash dumps
// and away from the user's other programs, as far as a program can see to
// that itself. On Linux the process is not dumpable: a crash writes no core
// file, and its memory and environment are root's alone to read (its command
// line stays everyone's). On Windows a crash does not invoke Windows Error
// Reporting, and a report made all the same (a fail-fast exit goes there
// directly) leaves the heap out. A debugger or a dump that an administrator
// takes from outside is beyond it.
void ProtectProcessMemory();

}  // namespace quorvel::platform

// What the program needs to know about, and do to, its own process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// The executable file name (without directory) of the process that started
// this one, if it still runs; nothing when it cannot be found. Always nothing
// outside Windows.
std::optional<std::string> ParentProcessName();

// Whether the program was started from the Windows desktop shell, that is its
// parent's executable name is exactly "explorer.exe" (case matters). Any
// failure to find out counts as no.
bool StartedFromDesktop();

// What a start from the desktop shell is told before the program gives up.
inline constexpr std::string_view kDesktopStartMessage =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

// How long that message stays up: the console window closes with the program.
inline constexpr std::chrono::seconds kDesktopStartPause{5};

// Blocks the calling thread for `duration`.
void Pause(std::chrono::milliseconds duration);

}  // namespace quorvel::platform

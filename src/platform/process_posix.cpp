#include <thread>

#include "platform/process.h"

namespace quorvel::platform {

// There is no desktop shell to tell apart here.
std::optional<std::string> ParentProcessName() { return std::nullopt; }

void Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace quorvel::platform

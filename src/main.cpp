// The program's run on its command line, the same on every system.
#include "main.h"

#include <utility>

#include "base/text.h"
#include "cmd/root.h"
#include "cmd/set.h"
#include "platform/io.h"
#include "platform/process.h"

namespace quorvel {

int RunProgram(std::vector<std::string> args, int argc, platform::NativeArgChar** argv) {
  // Before anything could wait (see platform::HideArgument).
  if (const auto index = cmd::PasswordArgumentIndex(cmd::Program(), args)) {
    platform::HideArgument(*index, argc, argv);
  }
  platform::Io& io = platform::ProcessIo();
  if (platform::StartedFromDesktop()) {
    text::Wipe(args);
    // The status is 1 whether or not the message could be shown.
    IgnoreError(io.err.Write(platform::kDesktopStartMessage), platform::kNowhereToReport);
    platform::Pause(platform::kDesktopStartPause);
    return 1;
  }
  return cmd::Execute(std::move(args), io);
}

}  // namespace quorvel

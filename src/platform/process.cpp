#include "platform/process.h"

namespace quorvel::platform {

bool StartedFromDesktop() { return ParentProcessName() == "explorer.exe"; }

}  // namespace quorvel::platform

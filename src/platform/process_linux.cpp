#include <sys/prctl.h>

#include "platform/process.h"

namespace quorvel::platform {

void ProtectProcessMemory() {
  // As agents that hold keys do. Nothing to do about a failure: the
  // process runs on as it would have without.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace quorvel::platform

// The Windows Credential Manager backend's side on the system itself.
#pragma once

#include <memory>

#include "backend/wincred.h"
#include "platform/io.h"

namespace quorvel::backend {

// The real procedures, loaded from the system directory on first use; `env`
// (which must outlive the object) is the environment of the programs that
// StartProgram starts, and supplies the PATH it looks in.
std::unique_ptr<CredentialApi> NewSystemCredentialApi(const platform::Environment& env);

}  // namespace quorvel::backend

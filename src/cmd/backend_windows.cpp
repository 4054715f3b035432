#include "backend/wincred.h"
#include "cmd/backend_common.h"

namespace quorvel::cmd {

constinit const std::array<std::string_view, 1> windowsBackendNames = {"credential-manager"};

Result<std::unique_ptr<backend::Backend>> selectBackend(const platform::Environment& env) {
  const std::string value = backendEnvValue(env);
  if (value.empty() || value == "credential-manager") {
    return std::make_unique<backend::CredentialManager>();
  }
  return Fail(errUnrecognisedBackend(value, "windows", windowsBackendNames));
}

}  // namespace quorvel::cmd

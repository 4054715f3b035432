#include "backend/wincred.h"
#include "cmd/backend_common.h"

namespace quorvel::cmd {

constinit const std::array<std::string_view, 1> windowsBackendNames = {"credential-manager"};

Result<std::unique_ptr<backend::Backend>> selectBackend(platform::Io& io) {
  const std::string value = backendEnvValue(io.env);
  if (value.empty() || value == "credential-manager") {
    return std::make_unique<backend::CredentialManager>(io.env);
  }
  return Fail(errUnrecognisedBackend(value, "windows", windowsBackendNames));
}

}  // namespace quorvel::cmd

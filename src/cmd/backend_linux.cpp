#include "backend/secretservice.h"
#include "cmd/backend_common.h"

namespace quorvel::cmd {

constinit const std::array<std::string_view, 1> linuxBackendNames = {"secret-service"};

Result<std::unique_ptr<backend::Backend>> selectBackend(const platform::Environment& env) {
  const std::string value = backendEnvValue(env);
  if (value.empty() || value == "secret-service") {
    return std::make_unique<backend::SecretService>(env);
  }
  return Fail(errUnrecognisedBackend(value, "linux", linuxBackendNames));
}

}  // namespace quorvel::cmd

#include "backend/secretservice.h"
#include "cmd/backend_common.h"

namespace quorvel::cmd {

constinit const std::array<std::string_view, 1> linuxBackendNames = {"secret-service"};

backend::Interaction secretServiceInteraction(platform::Io& io) {
  // The provider's dialogs are shown only to someone who can answer them;
  // what the program waits for goes where the program's own messages go.
  return {
      .person_present = backend::PersonPresent(io.env, io.err.IsTerminal()),
      .notices = &io.err,
  };
}

Result<std::unique_ptr<backend::Backend>> selectBackend(platform::Io& io) {
  const std::string value = backendEnvValue(io.env);
  if (value.empty() || value == "secret-service") {
    return std::make_unique<backend::SecretService>(io.env, secretServiceInteraction(io));
  }
  return Fail(errUnrecognisedBackend(value, "linux", linuxBackendNames));
}

}  // namespace quorvel::cmd

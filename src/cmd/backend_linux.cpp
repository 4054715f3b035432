#include <unistd.h>

#include "backend/secretservice.h"
#include "cmd/backend_common.h"

namespace quorvel::cmd {

constinit const std::array<std::string_view, 1> linuxBackendNames = {"secret-service"};

Result<std::unique_ptr<backend::Backend>> selectBackend(const platform::Environment& env) {
  const std::string value = backendEnvValue(env);
  if (value.empty() || value == "secret-service") {
    // The provider's dialogs are shown only to someone who can answer them;
    // what the program waits for goes where the program's own messages go.
    const backend::Interaction interaction{
        .person_present = backend::PersonPresent(env, isatty(STDERR_FILENO) == 1),
        .notices = &platform::ProcessIo().err,
    };
    return std::make_unique<backend::SecretService>(env, interaction);
  }
  return Fail(errUnrecognisedBackend(value, "linux", linuxBackendNames));
}

}  // namespace quorvel::cmd

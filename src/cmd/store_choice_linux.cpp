#include "cmd/store_choice_linux.h"

#include "backend/secretservice.h"
#include "cmd/store_choice.h"

namespace quorvel::cmd {
namespace {

constexpr std::string_view linuxBackendNames[] = {secretServiceName};

}  // namespace

constinit const std::span<const std::string_view> backendNamesHere = linuxBackendNames;
constinit const std::string_view platformHere = "linux";

backend::Interaction SecretServiceInteraction(platform::Io& io) {
  // The provider's dialogs are shown only to someone who can answer them;
  // what the program waits for goes where the program's own messages go.
  return {
      .person_present = backend::PersonPresent(io.env, io.err.IsTerminal()),
      .notices = &io.err,
  };
}

std::unique_ptr<backend::Backend> NewBackendHere(std::string_view /*name*/, platform::Io& io) {
  return std::make_unique<backend::SecretService>(io.env, SecretServiceInteraction(io));
}

}  // namespace quorvel::cmd

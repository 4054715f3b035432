#include "backend/wincred_windows.h"
#include "cmd/store_choice.h"

namespace quorvel::cmd {
namespace {

constexpr std::string_view windowsBackendNames[] = {credentialManagerName};

}  // namespace

constinit const std::span<const std::string_view> backendNamesHere = windowsBackendNames;
constinit const std::string_view platformHere = "windows";

std::unique_ptr<backend::Backend> NewBackendHere(std::string_view /*name*/, platform::Io& io) {
  return std::make_unique<backend::CredentialManager>(backend::NewSystemCredentialApi(io.env));
}

}  // namespace quorvel::cmd

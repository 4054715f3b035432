// Choosing the credential store from QUORVEL_BACKEND: the names of every
// platform's backends, the setting's value and the refusal messages.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "backend/backend.h"
#include "base/error.h"
#include "platform/io.h"

namespace quorvel::cmd {

// The environment variable that names the backend.
inline constexpr std::string_view backendEnvVariable = "QUORVEL_BACKEND";

// The names of the backends, each written here once.
inline constexpr std::string_view keychainName = "keychain";
inline constexpr std::string_view passwordsAppName = "passwords-app";
inline constexpr std::string_view credentialManagerName = "credential-manager";
inline constexpr std::string_view secretServiceName = "secret-service";

// A backend name and the platforms on which it exists.
struct KnownBackend {
  std::string_view name;
  std::span<const std::string_view> platforms;
};

// Every backend of every platform, so that a name from another platform can
// be refused with where it exists.
extern const std::array<KnownBackend, 4> knownBackendNames;

// QUORVEL_BACKEND without leading and trailing white space, read afresh;
// empty when the variable is unset or empty.
std::string backendEnvValue(const platform::Environment& env);

// The refusal of `value` on `platform`, listing `validHere`.
Error errUnrecognisedBackend(std::string_view value, std::string_view platform,
                             std::span<const std::string_view> validHere);

// The backend that QUORVEL_BACKEND in io's environment asks for: the
// platform's default when it is empty, the one it names exactly (Windows:
// "credential-manager", the Credential Manager; Linux: "secret-service", the
// Secret Service), else a selection error. The backend may keep `io`.
Result<std::unique_ptr<backend::Backend>> selectBackend(platform::Io& io);

// What each platform's file (store_choice_windows.cpp, store_choice_linux.cpp)
// defines: the names valid in this build, its default first; the name of the
// platform in the refusal of another; and the backend named `name`, one of
// those names, for the run on `io`.
extern const std::span<const std::string_view> backendNamesHere;
extern const std::string_view platformHere;
std::unique_ptr<backend::Backend> NewBackendHere(std::string_view name, platform::Io& io);

}  // namespace quorvel::cmd

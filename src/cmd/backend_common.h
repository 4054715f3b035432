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

#ifndef _WIN32
#include "backend/secretservice.h"
#endif

namespace quorvel::cmd {

// The environment variable that names the backend.
inline constexpr std::string_view backendEnvVariable = "QUORVEL_BACKEND";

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

#ifdef _WIN32
// The names valid in a Windows build, in order.
extern const std::array<std::string_view, 1> windowsBackendNames;
#else
// The names valid in a Linux build, in order.
extern const std::array<std::string_view, 1> linuxBackendNames;

// How the Secret Service may involve a person in the run on `io`: whether its
// standard error is a terminal in a graphical session, and that stream for
// the notices.
backend::Interaction secretServiceInteraction(platform::Io& io);
#endif

// The backend that QUORVEL_BACKEND in io's environment asks for: the
// platform's own when it is empty or names it exactly (Windows:
// "credential-manager", the Credential Manager; Linux: "secret-service", the
// Secret Service), else a selection error. The backend may keep `io`.
Result<std::unique_ptr<backend::Backend>> selectBackend(platform::Io& io);

}  // namespace quorvel::cmd

#include "cmd/store_choice_linux.h"

#include <gtest/gtest.h>

#include "backend/secretservice.h"
#include "cmd/store_choice.h"
#include "fakes/fake_io.h"

namespace quorvel::cmd {
namespace {

TEST(SelectBackend, SecretServiceWhenUnsetBlankOrNamedElseRefused) {
  platform::FakeIo run;
  platform::MapEnvironment& env = run.env;
  Result<std::unique_ptr<backend::Backend>> chosen = selectBackend(run.io);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_NE(dynamic_cast<backend::SecretService*>(chosen->get()), nullptr);
  for (const char* value : {"", " \t", "secret-service", " secret-service\n"}) {
    env.Set("QUORVEL_BACKEND", value);
    chosen = selectBackend(run.io);
    ASSERT_TRUE(chosen.has_value()) << value;
    EXPECT_NE(dynamic_cast<backend::SecretService*>(chosen->get()), nullptr);
  }
  const std::pair<const char*, const char*> refused[] = {
      {" credential-manager ",
       R"(QUORVEL_BACKEND="credential-manager" names a backend only available on windows, not linux; valid values here are: secret-service)"},
      {"keychain",
       R"(QUORVEL_BACKEND="keychain" names a backend only available on darwin, not linux; valid values here are: secret-service)"},
      {"Secret-Service",
       R"(QUORVEL_BACKEND="Secret-Service" is not a recognised backend; valid values here are: secret-service)"},
  };
  for (const auto& [value, want] : refused) {
    env.Set("QUORVEL_BACKEND", value);
    chosen = selectBackend(run.io);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().message(), want);
  }
}

// Whether a person can answer the provider's dialogs is asked of the run's
// standard error and environment, and the notices go to that stream.
TEST(SelectBackend, APersonIsThereWhenTheRunsStandardErrorIsATerminalInAGraphicalSession) {
  platform::FakeIo run;
  run.env.Set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_FALSE(SecretServiceInteraction(run.io).person_present);
  run.err.SetTerminal(true);
  const backend::Interaction interaction = SecretServiceInteraction(run.io);
  EXPECT_TRUE(interaction.person_present);
  EXPECT_EQ(interaction.notices, &run.err);
  run.env.Unset("WAYLAND_DISPLAY");
  EXPECT_FALSE(SecretServiceInteraction(run.io).person_present);
}

}  // namespace
}  // namespace quorvel::cmd

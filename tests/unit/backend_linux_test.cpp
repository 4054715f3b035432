#include <gtest/gtest.h>

#include "backend/secretservice.h"
#include "cmd/backend_common.h"
#include "fakes/fake_io.h"

namespace quorvel::cmd {
namespace {

TEST(SelectBackend, SecretServiceWhenUnsetBlankOrNamedElseRefused) {
  platform::MapEnvironment env;
  Result<std::unique_ptr<backend::Backend>> chosen = selectBackend(env);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_NE(dynamic_cast<backend::SecretService*>(chosen->get()), nullptr);
  for (const char* value : {"", " \t", "secret-service", " secret-service\n"}) {
    env.Set("QUORVEL_BACKEND", value);
    chosen = selectBackend(env);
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
    chosen = selectBackend(env);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().message(), want);
  }
}

}  // namespace
}  // namespace quorvel::cmd

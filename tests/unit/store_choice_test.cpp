#include "cmd/store_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_io.h"

namespace quorvel::cmd {
namespace {

TEST(BackendEnvValue, UnsetEmptyOrBlankIsEmptyElseTrimmed) {
  platform::MapEnvironment env;
  EXPECT_EQ(backendEnvValue(env), "");
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"credential-manager", "credential-manager"},
      {"  credential-manager\t\n", "credential-manager"},
      {" a b ", "a b"},
      // Unicode white space too: no-break space, ideographic space, line separator.
      {"\xc2\xa0x\xe3\x80\x80\xe2\x80\xa8", "x"},
      // Not white space: zero-width space (U+200B), and a lone continuation byte.
      {"\xe2\x80\x8bx\x80", "\xe2\x80\x8bx\x80"},
  };
  for (const auto& [value, want] : cases) {
    env.Set("QUORVEL_BACKEND", value);
    EXPECT_EQ(backendEnvValue(env), want) << value;
  }
  env.Unset("QUORVEL_BACKEND");
  env.Set("quorvel_backend", "keychain");
  env.Set("QUORVEL_BACKEND_X", "keychain");
  EXPECT_EQ(backendEnvValue(env), "");
}

TEST(ErrUnrecognisedBackend, NamesWhereAKnownBackendExistsOrThatItIsUnknown) {
  constexpr std::string_view here[] = {"credential-manager"};
  const std::pair<std::string, std::string> cases[] = {
      {"keychain",
       R"(QUORVEL_BACKEND="keychain" names a backend only available on darwin, not windows; valid values here are: credential-manager)"},
      {"passwords-app",
       R"(QUORVEL_BACKEND="passwords-app" names a backend only available on darwin, not windows; valid values here are: credential-manager)"},
      {"secret-service",
       R"(QUORVEL_BACKEND="secret-service" names a backend only available on linux, not windows; valid values here are: credential-manager)"},
      {"foo",
       R"(QUORVEL_BACKEND="foo" is not a recognised backend; valid values here are: credential-manager)"},
      {"Credential-Manager",
       R"(QUORVEL_BACKEND="Credential-Manager" is not a recognised backend; valid values here are: credential-manager)"},
      {"KEYCHAIN",
       R"(QUORVEL_BACKEND="KEYCHAIN" is not a recognised backend; valid values here are: credential-manager)"},
      {"a\"b\\c",
       R"(QUORVEL_BACKEND="a\"b\\c" is not a recognised backend; valid values here are: credential-manager)"},
      {"tab\there\x01",
       R"(QUORVEL_BACKEND="tab\there\x01" is not a recognised backend; valid values here are: credential-manager)"},
  };
  for (const auto& [value, want] : cases) {
    Error e = errUnrecognisedBackend(value, "windows", here);
    EXPECT_EQ(e.message(), want);
    EXPECT_FALSE(backend::IsNotFound(e));
    EXPECT_FALSE(backend::IsUnavailable(e));
  }
}

TEST(ErrUnrecognisedBackend, JoinsSeveralValidNamesAndNamesThisPlatform) {
  constexpr std::string_view here[] = {"keychain", "passwords-app"};
  EXPECT_EQ(
      errUnrecognisedBackend("credential-manager", "darwin", here).message(),
      R"(QUORVEL_BACKEND="credential-manager" names a backend only available on windows, not darwin; valid values here are: keychain, passwords-app)");
}

}  // namespace
}  // namespace quorvel::cmd

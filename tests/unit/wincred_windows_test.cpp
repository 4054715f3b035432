// The Credential Manager backend against the real store of the test prefix,
// program lookup on the real file system, and the backend selection.
// windows.h must come first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <wincred.h>
// clang-format on

#include "backend/wincred_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backend/wincred.h"
#include "base/text.h"
#include "cmd/store_choice.h"
#include "fakes/fake_io.h"
#include "platform/io.h"
#include "platform/program.h"
#include "platform/win32_error.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

std::wstring Wide(const std::string& utf8) {
  std::u16string s = text::ToUtf16(utf8).value();
  return std::wstring(s.begin(), s.end());
}

std::string Narrow(const wchar_t* s) { return text::ToUtf8(reinterpret_cast<const char16_t*>(s)); }

// This process's PATH, read afresh.
std::string ProcessPath() { return platform::ProcessIo().env.Get("PATH").value_or(""); }

// Names unique to this run, removed from the store afterwards whatever happens.
class StoreTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& suffix) {
    std::string name = "quorvel-unit-" + std::to_string(GetCurrentProcessId()) + "-" + suffix;
    used_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const std::string& name : used_) {
      CredDeleteW(Wide(name).c_str(), CRED_TYPE_GENERIC, 0);
      CredDeleteW(Wide(name).c_str(), CRED_TYPE_DOMAIN_PASSWORD, 0);
    }
  }
  backend::CredentialManager cm{backend::NewSystemCredentialApi(platform::ProcessIo().env)};

 private:
  std::vector<std::string> used_;
};

// Round trip, replacement and not-found are the contract's (see
// backend_contract_windows_test.cpp); what only UTF-16 can hold is here:
// lone surrogates, written in the generalised UTF-8 that ToUtf16 takes.
TEST_F(StoreTest, LoneSurrogatesRoundTripThroughTheStore) {
  ASSERT_TRUE(cm.IsAvailable().has_value());
  const std::string service = Name("lone-surrogate");
  ASSERT_TRUE(cm.Add(service, "\xed\xa0\xbd", "a\xed\xb0\x80z").has_value());
  EXPECT_EQ(cm.GetUsername(service).value(), "\xed\xa0\xbd");
  EXPECT_EQ(cm.GetPassword(service).value(), "a\xed\xb0\x80z");
  Result<std::vector<std::string>> listed = cm.List();
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_THAT(*listed, Contains(service));
  ASSERT_TRUE(cm.Delete(service).has_value());
  EXPECT_TRUE(backend::IsNotFound(cm.GetUsername(service).error()));
}

TEST_F(StoreTest, WrittenRecordIsWhatOtherProgramsExpect) {
  const std::string service = Name("layout");
  ASSERT_TRUE(cm.Add(service, "acct", "p\xc3\xa9").has_value());
  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(CredReadW(Wide(service).c_str(), CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(Narrow(cred->TargetName), service);
  EXPECT_EQ(Narrow(cred->UserName), "acct");
  ASSERT_EQ(cred->CredentialBlobSize, 4u);
  EXPECT_EQ(std::vector<BYTE>(cred->CredentialBlob, cred->CredentialBlob + 4),
            (std::vector<BYTE>{'p', 0, 0xE9, 0}));
  CredFree(cred);
}

// A credential as another program might have left it.
struct Foreign {
  const char* name;
  DWORD type;
  const wchar_t* user;  // null: no user name
  std::vector<BYTE> blob;
  std::string want_user, want_password;
};

TEST_F(StoreTest, ReadsRecordsWrittenByOtherPrograms) {
  const Foreign cases[] = {
      {"odd-size", CRED_TYPE_GENERIC, L"u", {'a', 0, 'b', 0, 'c'}, "u", "ab"},
      {"one-byte", CRED_TYPE_GENERIC, L"u", {'a'}, "u", ""},
      {"embedded-nul", CRED_TYPE_GENERIC, L"u", {'a', 0, 0, 0, 'b', 0}, "u", "a"},
      {"lone-surrogate", CRED_TYPE_GENERIC, L"u", {0x3D, 0xD8}, "u", "\xed\xa0\xbd"},
      {"no-user", CRED_TYPE_GENERIC, nullptr, {'x', 0}, "", "x"},
      {"domain", CRED_TYPE_DOMAIN_PASSWORD, L"dom\\u", {'d', 0}, "", ""},
  };
  std::vector<std::string> generic;
  std::string domain;
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string service = Name(c.name);
    std::wstring target = Wide(service);
    std::vector<BYTE> blob = c.blob;
    CREDENTIALW cred{};
    cred.Type = c.type;
    cred.TargetName = target.data();
    cred.UserName = const_cast<wchar_t*>(c.user);
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = blob.data();
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&cred, 0)) << GetLastError();
    if (c.type != CRED_TYPE_GENERIC) {
      domain = service;
      // Only generic credentials are ours: a domain one is not found.
      EXPECT_TRUE(backend::IsNotFound(cm.GetPassword(service).error()));
      continue;
    }
    generic.push_back(service);
    EXPECT_EQ(cm.GetUsername(service).value(), c.want_user);
    EXPECT_EQ(cm.GetPassword(service).value(), c.want_password);
  }
  Result<std::vector<std::string>> listed = cm.List();
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_THAT(*listed, IsSupersetOf(generic));
  EXPECT_THAT(*listed, Not(Contains(domain)));
}

TEST_F(StoreTest, NulInTextIsRefusedBeforeTheStore) {
  const std::string service = Name("nul") + std::string("\0x", 2);
  EXPECT_EQ(cm.Add(service, "u", "p").error().message(), "invalid argument");
  EXPECT_EQ(cm.Add(Name("nul-password"), "u", std::string("p\0q", 3)).error().message(),
            "invalid argument");
  EXPECT_TRUE(backend::IsNotFound(cm.GetUsername(Name("nul-password")).error()));
}

// The program lookup, run with a planted control.exe in the current
// directory and a PATH under the test's control.
class FindOnPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    root_ = temp + std::wstring(L"quorvel-find-") + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    for (const wchar_t* dir : {L"\\sub", L"\\abs", L"\\dirs", L"\\dirs\\control.exe"}) {
      ASSERT_TRUE(CreateDirectoryW((root_ + dir).c_str(), nullptr));
    }
    for (const wchar_t* file : {L"\\control.exe", L"\\sub\\control.exe", L"\\abs\\control.exe"}) {
      HANDLE h = CreateFileW((root_ + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      CloseHandle(h);
    }
    wchar_t cwd[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
    old_cwd_ = cwd;
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (n != 0) {
      std::wstring path(n, L'\0');
      path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
      old_path_ = path;
    }
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
  }
  void TearDown() override {
    SetCurrentDirectoryW(old_cwd_.c_str());
    SetEnvironmentVariableW(L"PATH", old_path_ ? old_path_->c_str() : nullptr);
    for (const wchar_t* file : {L"\\control.exe", L"\\sub\\control.exe", L"\\abs\\control.exe"}) {
      DeleteFileW((root_ + file).c_str());
    }
    for (const wchar_t* dir : {L"\\dirs\\control.exe", L"\\dirs", L"\\abs", L"\\sub", L""}) {
      RemoveDirectoryW((root_ + dir).c_str());
    }
  }
  std::string Root() const { return Narrow(root_.c_str()); }

  std::wstring root_;
  std::wstring old_cwd_;
  std::optional<std::wstring> old_path_;
};

TEST_F(FindOnPathTest, UsesOnlyAbsolutePathEntries) {
  wchar_t system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::string sys = Narrow(system);
  const std::string root = Root();
  const std::string not_found = R"(exec: "control.exe": executable file not found in %PATH%)";
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, not_found},
      {".", not_found},
      {"sub;.;" + root.substr(0, 2) + "abs", not_found},  // "C:abs" is drive-relative
      {"sub;" + root + "\\abs", root + "\\abs\\control.exe"},
      {".;\"" + root + "\\abs\"", root + "\\abs\\control.exe"},
      {root + "\\dirs;" + sys, sys + "\\control.exe"},  // a directory is no program
      {root, root + "\\control.exe"},  // listed explicitly, it is the user's choice
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path.value_or("(unset)"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", path ? Wide(*path).c_str() : nullptr));
    Result<std::string> got = platform::FindOnPath("control.exe", ProcessPath());
    EXPECT_EQ(got.has_value() ? *got : got.error().message(), want);
  }
}

TEST(BuildCommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::string> args = {R"(C:\Program Files\x\p.exe)",
                                         "/name",
                                         "Microsoft.CredentialManager",
                                         "",
                                         "a b",
                                         R"(say "hi")",
                                         R"(a\\"b)",
                                         R"(C:\dir with space\)",
                                         "\\",
                                         "\"",
                                         "tab\tx",
                                         "\xc3\xa9"};
  std::wstring line = Wide(platform::BuildCommandLine(args));
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> got;
  got.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) got.push_back(Narrow(argv[i]));
  LocalFree(static_cast<void*>(argv));
  EXPECT_EQ(got, args);
}

TEST(StartDetached, StartsAProgramFoundOnPathAndReportsAMissingOne) {
  // cmd.exe is in the system directory, which PATH names.
  const std::string args[] = {"/c", "exit 3"};
  const platform::Environment& env = platform::ProcessIo().env;
  EXPECT_TRUE(platform::StartOnPath(env, "cmd.exe", args).has_value());
  const Status not_on_path = platform::StartOnPath(env, "quorvel-no-such-program.exe", args);
  ASSERT_FALSE(not_on_path.has_value());
  EXPECT_TRUE(not_on_path.error().Is<platform::ErrNotOnPath>());
  EXPECT_EQ(not_on_path.error().message(),
            R"(exec: "quorvel-no-such-program.exe": executable file not found in %PATH%)");
  // A program that is not there cannot be started either; the system says why.
  const Status missing = platform::StartDetached(R"(C:\quorvel-no-such-dir\p.exe)", args, env);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with(R"(exec: "C:\\quorvel-no-such-dir\\p.exe": )"))
      << missing.error().message();
  const auto* cause = missing.error().Find<platform::ErrWin32>();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->Operation, "CreateProcessW");
}

// The program started gets the run's environment, not the process's.
TEST(StartDetached, TheProgramGetsTheEnvironmentOfTheRun) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::string marker =
      Narrow(temp) + "quorvel-env-" + std::to_string(GetCurrentProcessId()) + ".txt";
  DeleteFileW(Wide(marker).c_str());
  platform::MapEnvironment env;
  for (const std::string& entry : platform::ProcessIo().env.Entries()) {
    const std::size_t equals = entry.find('=', 1);
    if (equals != std::string::npos) env.Set(entry.substr(0, equals), entry.substr(equals + 1));
  }
  ASSERT_FALSE(platform::ProcessIo().env.Get("QUORVEL_TEST_GREETING").has_value());
  env.Set("QUORVEL_TEST_GREETING", "hello");
  const std::string args[] = {"/c", "echo %QUORVEL_TEST_GREETING%>" + marker};
  ASSERT_TRUE(platform::StartOnPath(env, "cmd.exe", args).has_value());
  std::string got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    Sleep(20);
    HANDLE h = CreateFileW(Wide(marker).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    char buffer[64];
    DWORD n = 0;
    if (ReadFile(h, buffer, sizeof buffer, &n, nullptr)) got.assign(buffer, n);
    CloseHandle(h);
  }
  DeleteFileW(Wide(marker).c_str());
  EXPECT_EQ(got, "hello\r\n");
}

TEST(SelectBackend, CredentialManagerWhenUnsetBlankOrNamedElseRefused) {
  platform::FakeIo run;
  platform::MapEnvironment& env = run.env;
  Result<std::unique_ptr<backend::Backend>> chosen = cmd::selectBackend(run.io);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_NE(dynamic_cast<backend::CredentialManager*>(chosen->get()), nullptr);
  for (const char* value : {"", "  \t", "credential-manager", " credential-manager\n"}) {
    env.Set("QUORVEL_BACKEND", value);
    chosen = cmd::selectBackend(run.io);
    ASSERT_TRUE(chosen.has_value()) << value;
    EXPECT_NE(dynamic_cast<backend::CredentialManager*>(chosen->get()), nullptr);
  }
  const std::pair<const char*, const char*> refused[] = {
      {" keychain ",
       R"(QUORVEL_BACKEND="keychain" names a backend only available on darwin, not windows; valid values here are: credential-manager)"},
      {"Credential-Manager",
       R"(QUORVEL_BACKEND="Credential-Manager" is not a recognised backend; valid values here are: credential-manager)"},
  };
  for (const auto& [value, want] : refused) {
    env.Set("QUORVEL_BACKEND", value);
    chosen = cmd::selectBackend(run.io);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().message(), want);
  }
}

// The window is found on the PATH of the run's environment, not the process's.
TEST(SelectBackend, TheCredentialManagerSearchesThePathOfTheRun) {
  platform::FakeIo run;
  run.env.Set("PATH", "");
  Result<std::unique_ptr<backend::Backend>> chosen = cmd::selectBackend(run.io);
  ASSERT_TRUE(chosen.has_value());
  const Status edited = (*chosen)->Edit();
  ASSERT_FALSE(edited.has_value());
  EXPECT_EQ(edited.error().message(),
            R"(exec: "control.exe": executable file not found in %PATH%)");
}

}  // namespace
}  // namespace quorvel

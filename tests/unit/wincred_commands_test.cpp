// Whole commands (the program's tree, its hook and actions, the Credential
// Manager backend) against credential functions that behave as Windows 10/11
// does where Wine does not: the all-credentials enumeration and its names,
// the store's size limits and their errors, a full store, logon sessions
// without a credential set, and replacements that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/wincred.h"
#include "base/text.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "fakes/fake_io.h"
#include "unit/program_texts.h"

namespace quorvel::backend {
namespace {

constexpr std::uint32_t kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr std::uint32_t kInvalidBound = 1734;    // RPC_S_INVALID_BOUND
constexpr std::uint32_t kBadStubData = 1783;     // RPC_X_BAD_STUB_DATA
constexpr std::uint32_t kDomainPassword = 2;     // CRED_TYPE_DOMAIN_PASSWORD
constexpr std::uint32_t kDomainCertificate = 3;  // CRED_TYPE_DOMAIN_CERTIFICATE

// A credential as the system keeps it.
struct Record {
  std::uint32_t type = credTypeGeneric;
  std::u16string target;
  std::u16string user;
  std::u16string password;
  // The name an enumeration of all credentials gives, when it is not the
  // "LegacyGeneric:target=" form (names with a namespace of their own).
  std::optional<std::u16string> enumerated_as;
};

Record Generic(const std::string& target, const std::string& user, const std::string& password) {
  return {credTypeGeneric, text::ToUtf16(target).value(), text::ToUtf16(user).value(),
          text::ToUtf16(password).value(), std::nullopt};
}

bool SameTarget(std::u16string_view a, std::u16string_view b) {
  // Windows compares target names without regard to letter case.
  const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// The credential functions as Windows runs them: CredEnumerateW takes the
// all-credentials flag and names each credential "namespace:attribute=target";
// CredWriteW refuses a blob over 2560 bytes with RPC_X_BAD_STUB_DATA, a user
// name or target name over its limit (512 and 32766 units, without the NUL)
// with RPC_S_INVALID_BOUND, and a credential that does not fit in a full
// store with ERROR_NOT_ENOUGH_MEMORY.
class WindowsApi final : public CredentialApi {
 public:
  std::vector<Record> store;
  // A failing procedure fails with this code on every call.
  std::optional<std::uint32_t> fail_read, fail_delete, fail_enumerate;
  // Each write takes the front code, 0 for none; then the limits decide.
  std::deque<std::uint32_t> write_failures;
  // The limits, lower in cases that play a system stricter than ours.
  std::size_t max_blob_bytes = 2560, max_user_units = 512, max_target_units = 32766;
  // The room in the store, in units of target, user name and password together.
  std::size_t room_units = SIZE_MAX;

  int calls = 0;    // of the credential procedures
  int deletes = 0;  // of CredDeleteW
  std::vector<std::uint32_t> enumerate_flags;

  WindowsApi() = default;
  WindowsApi(const WindowsApi&) = delete;
  WindowsApi& operator=(const WindowsApi&) = delete;
  ~WindowsApi() override {
    // Everything handed out was released.
    EXPECT_TRUE(blocks_.empty());
    EXPECT_EQ(bad_frees_, 0);
  }

  Status Load() override { return {}; }

  Result<bool> Read(const char16_t* target, std::uint32_t type, std::uint32_t,
                    nativeCredential** credential) override {
    ++calls;
    if (fail_read) return Failed(*fail_read);
    const auto it = Find(target, type);
    if (it == store.end()) return Failed(errorNotFound);
    auto block = std::make_unique<Block>();
    block->records.push_back(*it);
    *credential = block->Fill(false).front();
    blocks_[*credential] = std::move(block);
    return true;
  }

  Result<bool> Write(const nativeCredential* c, std::uint32_t) override {
    ++calls;
    if (!write_failures.empty()) {
      const std::uint32_t code = write_failures.front();
      write_failures.pop_front();
      if (code != 0) return Failed(code);
    }
    Record r{c->Type, c->TargetName, c->UserName ? c->UserName : u"", {}, std::nullopt};
    if (c->CredentialBlobSize > max_blob_bytes) return Failed(kBadStubData);
    if (r.user.size() > max_user_units || r.target.size() > max_target_units) {
      return Failed(kInvalidBound);
    }
    if (c->CredentialBlob != nullptr) {
      r.password.assign(reinterpret_cast<const char16_t*>(c->CredentialBlob),
                        c->CredentialBlobSize / 2);
    }
    const auto it = Find(c->TargetName, c->Type);
    const std::size_t replaced = it == store.end() ? 0 : Units(*it);
    if (UsedUnits() - replaced + Units(r) > room_units) return Failed(errorNotEnoughMemory);
    if (it != store.end()) store.erase(it);
    store.push_back(r);
    return true;
  }

  Result<bool> Delete(const char16_t* target, std::uint32_t type, std::uint32_t) override {
    ++calls;
    ++deletes;
    if (fail_delete) return Failed(*fail_delete);
    const auto it = Find(target, type);
    if (it == store.end()) return Failed(errorNotFound);
    store.erase(it);
    return true;
  }

  Result<bool> Enumerate(const char16_t* filter, std::uint32_t flags, std::uint32_t* count,
                         nativeCredential*** credentials) override {
    ++calls;
    enumerate_flags.push_back(flags);
    EXPECT_EQ(filter, nullptr);
    if (fail_enumerate) return Failed(*fail_enumerate);
    if (store.empty()) return Failed(errorNotFound);
    auto block = std::make_unique<Block>();
    block->records = store;
    std::vector<nativeCredential*>& pointers = block->Fill(flags == credEnumerateAllCredentials);
    *count = static_cast<std::uint32_t>(pointers.size());
    *credentials = pointers.data();
    blocks_[static_cast<void*>(pointers.data())] = std::move(block);
    return true;
  }

  void Free(void* buffer) override {
    if (blocks_.erase(buffer) != 1) ++bad_frees_;
  }

  std::uint32_t LastError() override { return last_error_; }

  std::optional<std::u16string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    static const std::map<std::uint32_t, std::u16string> messages = {
        {errorNotEnoughMemory,
         u"Not enough memory resources are available to process this command.\r\n"},
        {kInvalidParameter, u"The parameter is incorrect.\r\n"},
        {kInvalidBound, u"The array bounds are invalid.\r\n"},
        {errorNotFound, u"Element not found.\r\n"},
        {errorNoSuchLogonSession,
         u"A specified logon session does not exist. It may already have been terminated.\r\n"},
        {kBadStubData, u"The stub received bad data.\r\n"},
    };
    const auto it = messages.find(code);
    if (language != 0x409 || it == messages.end()) return std::nullopt;
    return it->second;
  }

  Status StartProgram(std::string_view, std::span<const std::string>) override { return {}; }

  // The store as "target|user|password" lines, sorted.
  std::vector<std::string> Dump() const {
    std::vector<std::string> lines;
    lines.reserve(store.size());
    for (const Record& r : store) {
      lines.push_back(text::ToUtf8(r.target) + "|" + text::ToUtf8(r.user) + "|" +
                      text::ToUtf8(r.password));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

 private:
  // Memory handed out by Read or Enumerate, until Free.
  struct Block {
    std::vector<Record> records;
    std::vector<std::u16string> names;
    std::vector<nativeCredential> natives;
    std::vector<nativeCredential*> pointers;

    std::vector<nativeCredential*>& Fill(bool all_credentials_form) {
      names.reserve(records.size());
      natives.resize(records.size());
      for (std::size_t i = 0; i < records.size(); ++i) {
        Record& r = records[i];
        names.push_back(r.target);
        if (all_credentials_form) {
          names.back() = r.enumerated_as.value_or(u"LegacyGeneric:target=" + r.target);
        }
        nativeCredential& n = natives[i];
        n = {};
        n.Type = r.type;
        n.Persist = credPersistLocalMachine;
        n.TargetName = names.back().data();
        n.UserName = r.user.data();
        n.CredentialBlobSize = static_cast<std::uint32_t>(r.password.size() * 2);
        n.CredentialBlob = reinterpret_cast<std::uint8_t*>(r.password.data());
        pointers.push_back(&n);
      }
      return pointers;
    }
  };

  Result<bool> Failed(std::uint32_t code) {
    last_error_ = code;
    return false;
  }

  static std::size_t Units(const Record& r) {
    return r.target.size() + r.user.size() + r.password.size();
  }
  std::size_t UsedUnits() const {
    std::size_t used = 0;
    for (const Record& r : store) used += Units(r);
    return used;
  }

  std::vector<Record>::iterator Find(const char16_t* target, std::uint32_t type) {
    return std::find_if(store.begin(), store.end(), [&](const Record& r) {
      return r.type == type && SameTarget(r.target, target);
    });
  }

  std::uint32_t last_error_ = 0;
  int bad_frees_ = 0;
  std::map<void*, std::unique_ptr<Block>> blocks_;
};

using program_texts::kOverwritePrompt;
using program_texts::kSetUsage;
using program_texts::kUnconfirmedOverwrite;
const std::string kNoLogonSession =
    "A specified logon session does not exist. It may already have been terminated. (this logon "
    "session has no credential store, as in SSH sessions signed in with a key or a password, "
    "WinRM and PowerShell remoting, some scheduled tasks and services, or under a policy that "
    "forbids storing credentials)";
const std::string kStoreFull =
    "Not enough memory resources are available to process this command. (the credential store "
    "is full: removing credentials that are no longer used, with quorvel list and quorvel delete "
    "or in the window that quorvel edit opens, makes room)";
const std::string kOldLine = "svc|old-account|old-pw";

// One run of the program against the store.
struct CommandCase {
  const char* name = "";
  std::vector<Record> store = {};
  std::vector<std::string> args = {};
  std::string input = {};
  // How the system misbehaves; see WindowsApi.
  std::optional<std::uint32_t> fail_read = {}, fail_delete = {}, fail_enumerate = {};
  std::deque<std::uint32_t> write_failures = {};
  std::size_t max_blob_bytes = 2560, max_user_units = 512, room_units = SIZE_MAX;
  // Expected.
  int status = 0;
  std::string out = {}, err = {};
  std::vector<std::string> store_after = {};
};

class WindowsCommandTest : public ::testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override {
    saved_ = std::move(cmd::backendSelector);
    cmd::backendSelector = [this](platform::Io&) {
      return Result<std::unique_ptr<Backend>>(std::make_unique<CredentialManager>(api));
    };
  }
  void TearDown() override {
    cmd::backendSelector = std::move(saved_);
    cmd::b.reset();
  }

  int Run(const std::vector<std::string>& args, const std::string& input) {
    io.in.SetInput(input);
    return cli::Execute(tree.rootCmd, args, io.io);
  }

  WindowsApi api;
  cmd::Commands tree;
  platform::FakeIo io;

 private:
  cmd::BackendSelector saved_;
};

TEST_P(WindowsCommandTest, PrintsExactlyThisAndLeavesTheStoreSo) {
  const CommandCase& c = GetParam();
  api.store = c.store;
  api.fail_read = c.fail_read;
  api.fail_delete = c.fail_delete;
  api.fail_enumerate = c.fail_enumerate;
  api.write_failures = c.write_failures;
  api.max_blob_bytes = c.max_blob_bytes;
  api.max_user_units = c.max_user_units;
  api.room_units = c.room_units;
  EXPECT_EQ(Run(c.args, c.input), c.status);
  EXPECT_EQ(io.out.text(), c.out);
  EXPECT_EQ(io.err.text(), c.err);
  EXPECT_EQ(api.Dump(), c.store_after);
  // set replaces with its one write: whatever stops it, the old credential
  // or the new one is there.
  if (c.args.front() == "set") {
    EXPECT_EQ(api.deletes, 0);
  }
}

const Record kOld = Generic("svc", "old-account", "old-pw");

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsCommandTest,
    ::testing::Values(
        // Enumerating all credentials names a generic one
        // "LegacyGeneric:target=NAME"; other types and namespaces are mixed in.
        CommandCase{.name = "ListOfAllCredentialsForms",
                    .store = {Generic("b", "u", "p"),
                              Generic("a b", "u", "p"),
                              Generic("\xc3\xa9t\xc3\xa9", "u", "p"),
                              {kDomainPassword, u"fileserver", u"DOM\\me", u"",
                               u"Domain:target=fileserver"},
                              {kDomainPassword, u"pc1", u"me", u"", u"Domain:interactive=pc1"},
                              {kDomainCertificate, u"host", u"@@cert", u"", u"Domain:target=host"},
                              {credTypeGeneric, u"WindowsLive:target=virtualapp/didlogical", u"x",
                               u"", u"WindowsLive:target=virtualapp/didlogical"}},
                    .args = {"list"},
                    .status = 0,
                    .out = "WindowsLive:target=virtualapp/didlogical\na b\nb\n\xc3\xa9t\xc3\xa9\n",
                    .store_after = {"WindowsLive:target=virtualapp/didlogical|x|", "a b|u|p",
                                    "b|u|p", "fileserver|DOM\\me|", "host|@@cert|", "pc1|me|",
                                    "\xc3\xa9t\xc3\xa9|u|p"}},
        CommandCase{.name = "ListOfAnEmptyStore", .args = {"list"}, .status = 0},
        // Logon sessions without a credential set fail every call with 1312.
        CommandCase{.name = "ListWithoutCredentialSet",
                    .store = {kOld},
                    .args = {"list"},
                    .fail_enumerate = errorNoSuchLogonSession,
                    .status = 1,
                    .err = "*** failed to enumerate credentials: " + kNoLogonSession + "\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "PasswordWithoutCredentialSet",
                    .store = {kOld},
                    .args = {"password", "svc"},
                    .fail_read = errorNoSuchLogonSession,
                    .status = 1,
                    .err = "*** failed to read credential for 'svc': " + kNoLogonSession + "\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "LoginWithoutCredentialSet",
                    .store = {kOld},
                    .args = {"username", "svc"},
                    .fail_read = errorNoSuchLogonSession,
                    .status = 1,
                    .err = "*** failed to read credential for 'svc': " + kNoLogonSession + "\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "DeleteWithoutCredentialSet",
                    .store = {kOld},
                    .args = {"delete", "svc"},
                    .fail_delete = errorNoSuchLogonSession,
                    .status = 1,
                    .err = "*** failed to delete credential for 'svc': " + kNoLogonSession + "\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "SetWithoutCredentialSet",
                    .args = {"set", "svc", "acct", "pw"},
                    .fail_read = errorNoSuchLogonSession,
                    .status = 1,
                    .err = "Error: " + kUnconfirmedOverwrite +
                           "failed to read credential for 'svc': " + kNoLogonSession + "\n" +
                           kSetUsage + "\n"},
        CommandCase{.name = "WriteWithoutCredentialSet",
                    .args = {"set", "svc", "acct", "pw"},
                    .write_failures = {errorNoSuchLogonSession},
                    .status = 1,
                    .err = "*** failed to add credential for 'svc': " + kNoLogonSession + "\n"},
        // A replacement is one write, which replaces the old credential or
        // fails leaving it as it was: nothing is removed first.
        CommandCase{.name = "ReplacementIsOneWrite",
                    .store = {kOld, Generic("other", "u", "p")},
                    .args = {"set", "-y", "svc", "acct", "new-pw"},
                    .status = 0,
                    .err = "stored 'svc' (account: acct)\n",
                    .store_after = {"other|u|p", "svc|acct|new-pw"}},
        // Target names compare without regard to letter case: another
        // spelling replaces the credential, and the name takes the new
        // spelling (as measured under Wine).
        CommandCase{.name = "ReplacementInAnotherLetterCase",
                    .store = {Generic("SVC", "old-account", "old-pw")},
                    .args = {"set", "-y", "svc", "acct", "new-pw"},
                    .status = 0,
                    .err = "stored 'svc' (account: acct)\n",
                    .store_after = {"svc|acct|new-pw"}},
        CommandCase{.name = "FailedReplacementLeavesTheOldCredential",
                    .store = {kOld},
                    .args = {"set", "svc", "acct", "new-pw"},
                    .input = "y\n",
                    .write_failures = {kInvalidParameter},
                    .status = 1,
                    .err = kOverwritePrompt +
                           "*** failed to add credential for 'svc': The parameter is incorrect.\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "ReplacementWithoutCredentialSet",
                    .store = {kOld},
                    .args = {"set", "-y", "svc", "acct", "new-pw"},
                    .write_failures = {errorNoSuchLogonSession},
                    .status = 1,
                    .err = "*** failed to add credential for 'svc': " + kNoLogonSession + "\n",
                    .store_after = {kOldLine}},
        // A system stricter than the limits that set checks: its own errors
        // come through as they are, and a replaced credential stays.
        CommandCase{.name = "BlobRefusedByTheSystem",
                    .store = {kOld},
                    .args = {"set", "-y", "svc", "acct", std::string(20, 'p')},
                    .max_blob_bytes = 16,
                    .status = 1,
                    .err = "*** failed to add credential for 'svc': The stub received bad data.\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "UserNameRefusedByTheSystem",
                    .args = {"set", "svc", std::string(20, 'u'), "pw"},
                    .max_user_units = 16,
                    .status = 1,
                    .err = "*** failed to add credential for 'svc': The array bounds are "
                           "invalid.\n"},
        // A full store: a new credential does not fit; a replacement that
        // needs more room than the old one had fails, and the old one stays.
        CommandCase{.name = "NewCredentialInAFullStore",
                    .store = {kOld},
                    .args = {"set", "new", "acct", "pw"},
                    .room_units = 20,
                    .status = 1,
                    .err = "*** failed to add credential for 'new': " + kStoreFull + "\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "ReplacementInAFullStore",
                    .store = {kOld},
                    .args = {"set", "svc", "acct", "a-much-longer-password"},
                    .input = "yes\n",
                    .room_units = 20,
                    .status = 1,
                    .err = kOverwritePrompt +
                           "*** failed to add credential for 'svc': " + kStoreFull + "\n",
                    .store_after = {kOldLine}},
        // set's own check of the store's limits: before the probe and the
        // question, with the system never called.
        CommandCase{.name = "PasswordOverTheLimit",
                    .store = {kOld},
                    .args = {"set", "svc", "acct", std::string(1281, 'p')},
                    .input = "y\n",
                    .status = 1,
                    .err = "*** the password for 'svc' is too long for the Windows Credential "
                           "Manager: 1281 UTF-16 code units, the limit is 1280\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "AccountOverTheLimit",
                    .store = {kOld},
                    .args = {"set", "-y", "svc", std::string(513, 'a'), "pw"},
                    .status = 1,
                    .err = "*** the account for 'svc' is too long for the Windows Credential "
                           "Manager: 513 UTF-16 code units, the limit is 512\n",
                    .store_after = {kOldLine}},
        CommandCase{.name = "TwoWordSetWhoseServiceIsTooLongForAnAccount",
                    .args = {"set", std::string(513, 's'), "pw"},
                    .status = 1,
                    .err = "*** the account for '" + std::string(513, 's') +
                           "' is too long for the Windows Credential Manager: 513 UTF-16 code "
                           "units, the limit is 512\n"},
        CommandCase{.name = "ServiceOverTheLimit",
                    .args = {"set", std::string(32767, 's'), "acct", "pw"},
                    .status = 1,
                    .err = "*** the service name is too long for the Windows Credential Manager: "
                           "32767 UTF-16 code units, the limit is 32766\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Exactly the limits still work: counted in UTF-16 units, so a character
// beyond the BMP counts twice.
TEST(WindowsCommandLimits, ExactlyTheLimitsAreStored) {
  WindowsApi api;
  cmd::BackendSelector saved = std::move(cmd::backendSelector);
  cmd::backendSelector = [&api](platform::Io&) {
    return Result<std::unique_ptr<Backend>>(std::make_unique<CredentialManager>(api));
  };
  cmd::Commands tree;
  platform::FakeIo io;
  std::string emoji_password;  // 640 characters, 1280 units
  for (int i = 0; i < 640; ++i) emoji_password += "\xf0\x9f\x94\x91";
  const std::string service(32766, 's');
  const std::string account(512, 'a');
  EXPECT_EQ(cli::Execute(tree.rootCmd, {"set", service, account, emoji_password}, io.io), 0);
  EXPECT_EQ(io.err.text(), "stored '" + service + "' (account: " + account + ")\n");
  EXPECT_EQ(api.Dump(), std::vector<std::string>{service + "|" + account + "|" + emoji_password});

  // One unit more, and nothing is called at all.
  io.Reset();
  api.calls = 0;
  EXPECT_EQ(cli::Execute(tree.rootCmd, {"set", "-y", "s", "a", emoji_password + "p"}, io.io), 1);
  EXPECT_EQ(io.err.text(),
            "*** the password for 's' is too long for the Windows Credential Manager: 1281 "
            "UTF-16 code units, the limit is 1280\n");
  EXPECT_EQ(api.calls, 0);
  cmd::backendSelector = std::move(saved);
  cmd::b.reset();
}

}  // namespace
}  // namespace quorvel::backend

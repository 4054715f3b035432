// The Credential Manager backend fed with records as the system returns them.
#include "backend/wincred.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_error.h"

namespace quorvel::backend {
namespace {

using platform::ErrWin32;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kNoSuchLogonSession = 1312;
const std::string kNoCredentialSet =
    " (this logon session has no credential store, as in SSH sessions signed in with a key or a "
    "password, WinRM and PowerShell remoting, some scheduled tasks and services, or under a "
    "policy that forbids storing credentials)";
constexpr std::uint32_t kDomainPassword = 2;  // CRED_TYPE_DOMAIN_PASSWORD

// A credential in the fake store, with every field the backend reads.
struct FakeRecord {
  std::uint32_t type = credTypeGeneric;
  std::optional<std::u16string> target;
  std::optional<std::u16string> user;
  std::vector<std::uint8_t> blob;
  // The blob pointer is null (with whatever size is given).
  bool null_blob = false;
  // Overrides the size, which is blob.size() by default.
  std::optional<std::uint32_t> blob_size;
};

FakeRecord Generic(std::u16string target, std::optional<std::u16string> user = std::nullopt,
                   std::vector<std::uint8_t> blob = {}) {
  return FakeRecord{credTypeGeneric, std::move(target), std::move(user), std::move(blob),
                    false,           std::nullopt};
}

// What a CredWriteW call was given, copied out while the call ran.
struct Written {
  nativeCredential record;  // pointers are only compared with null
  std::u16string target, user;
  std::vector<std::uint8_t> blob;
  std::uint32_t flags;
};

// The system side, in memory. Records it hands out live in their own heap
// blocks that Free destroys, so a read after CredFree or a leak shows under
// AddressSanitizer, and a second or foreign Free is counted.
class FakeApi : public CredentialApi {
 public:
  std::vector<FakeRecord> store;
  std::optional<std::uint32_t> fail_read, fail_write, fail_delete;
  std::deque<std::uint32_t> enumerate_failures;  // one per call, 0 = succeed
  std::optional<Error> unreachable;              // every procedure fails so
  std::optional<Error> load_error;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::u16string> messages;
  std::optional<Error> start_error;

  int store_calls = 0;
  std::vector<std::uint32_t> enumerate_flags;
  std::vector<Written> writes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> message_requests;
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  int bad_frees = 0;
  std::vector<std::vector<std::uint8_t>> freed_blobs;

  std::size_t Live() const { return blocks_.size(); }

  Status Load() override {
    if (load_error) return Fail(*load_error);
    return {};
  }

  Result<bool> Read(const char16_t* target, std::uint32_t type, std::uint32_t flags,
                    nativeCredential** credential) override {
    ++store_calls;
    if (unreachable) return Fail(*unreachable);
    EXPECT_EQ(type, credTypeGeneric);
    EXPECT_EQ(flags, 0u);
    if (fail_read) return Failed(*fail_read);
    auto it = Find(target);
    if (it == store.end()) return Failed(errorNotFound);
    *credential = Hand(*it);
    return true;
  }

  Result<bool> Write(const nativeCredential* c, std::uint32_t flags) override {
    ++store_calls;
    if (unreachable) return Fail(*unreachable);
    Written w{*c, c->TargetName ? c->TargetName : u"", c->UserName ? c->UserName : u"", {}, flags};
    if (c->CredentialBlob != nullptr) {
      w.blob.assign(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
    }
    writes.push_back(w);
    if (fail_write) return Failed(*fail_write);
    return true;
  }

  Result<bool> Delete(const char16_t* target, std::uint32_t type, std::uint32_t flags) override {
    ++store_calls;
    if (unreachable) return Fail(*unreachable);
    EXPECT_EQ(type, credTypeGeneric);
    EXPECT_EQ(flags, 0u);
    if (fail_delete) return Failed(*fail_delete);
    auto it = Find(target);
    if (it == store.end()) return Failed(errorNotFound);
    store.erase(it);
    return true;
  }

  Result<bool> Enumerate(const char16_t* filter, std::uint32_t flags, std::uint32_t* count,
                         nativeCredential*** credentials) override {
    ++store_calls;
    if (unreachable) return Fail(*unreachable);
    EXPECT_EQ(filter, nullptr);
    enumerate_flags.push_back(flags);
    if (!enumerate_failures.empty()) {
      const std::uint32_t code = enumerate_failures.front();
      enumerate_failures.pop_front();
      if (code != 0) return Failed(code);
    }
    if (store.empty()) return Failed(errorNotFound);
    auto array = std::make_unique<ArrayBlock>();
    for (const FakeRecord& r : store) {
      array->records.push_back(MakeRecord(r));
      array->pointers.push_back(&array->records.back()->record);
    }
    *count = static_cast<std::uint32_t>(store.size());
    *credentials = array->pointers.data();
    blocks_[static_cast<void*>(array->pointers.data())] = std::move(array);
    return true;
  }

  void Free(void* buffer) override {
    auto it = blocks_.find(buffer);
    if (it == blocks_.end()) {
      ++bad_frees;
      return;
    }
    // The passwords as they were when the memory went back to the system.
    if (auto* record = dynamic_cast<RecordBlock*>(it->second.get())) {
      freed_blobs.push_back(record->blob);
    } else if (auto* array = dynamic_cast<ArrayBlock*>(it->second.get())) {
      for (const auto& r : array->records) freed_blobs.push_back(r->blob);
    }
    blocks_.erase(it);
  }

  std::uint32_t LastError() override { return last_error_; }

  std::optional<std::u16string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    message_requests.emplace_back(code, language);
    auto it = messages.find({code, language});
    if (it == messages.end()) return std::nullopt;
    return it->second;
  }

  Status StartProgram(std::string_view program, std::span<const std::string> args) override {
    started.emplace_back(std::string(program), std::vector<std::string>(args.begin(), args.end()));
    if (start_error) return Fail(*start_error);
    return {};
  }

 private:
  struct Block {
    virtual ~Block() = default;
  };
  struct RecordBlock : Block {
    nativeCredential record{};
    std::u16string target, user;
    std::vector<std::uint8_t> blob;
  };
  struct ArrayBlock : Block {
    std::vector<std::unique_ptr<RecordBlock>> records;
    std::vector<nativeCredential*> pointers;
  };

  Result<bool> Failed(std::uint32_t code) {
    last_error_ = code;
    return false;
  }

  std::vector<FakeRecord>::iterator Find(const char16_t* target) {
    return std::find_if(store.begin(), store.end(), [&](const FakeRecord& r) {
      return r.type == credTypeGeneric && r.target && *r.target == target;
    });
  }

  static std::unique_ptr<RecordBlock> MakeRecord(const FakeRecord& r) {
    auto b = std::make_unique<RecordBlock>();
    b->record.Type = r.type;
    b->record.Persist = credPersistLocalMachine;
    if (r.target) {
      b->target = *r.target;
      b->record.TargetName = b->target.data();
    }
    if (r.user) {
      b->user = *r.user;
      b->record.UserName = b->user.data();
    }
    b->blob = r.blob;
    b->record.CredentialBlob = r.null_blob ? nullptr : b->blob.data();
    b->record.CredentialBlobSize = r.blob_size.value_or(static_cast<std::uint32_t>(r.blob.size()));
    return b;
  }

  nativeCredential* Hand(const FakeRecord& r) {
    std::unique_ptr<RecordBlock> b = MakeRecord(r);
    nativeCredential* p = &b->record;
    blocks_[p] = std::move(b);
    return p;
  }

  std::uint32_t last_error_ = 0;
  std::map<void*, std::unique_ptr<Block>> blocks_;
};

class CredentialManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api.messages[{kAccessDenied, 0x409}] = u"Access is denied.\r\n";
    api.messages[{2, 0x409}] = u"The system cannot find the file specified.\r\n";
  }
  // Every record handed out was released exactly once.
  void TearDown() override {
    EXPECT_EQ(api.Live(), 0u);
    EXPECT_EQ(api.bad_frees, 0);
  }
  FakeApi api;
  CredentialManager cm{api};
};

std::vector<std::uint8_t> Utf16Le(std::u16string_view s) {
  std::vector<std::uint8_t> out;
  for (char16_t u : s) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

struct BlobCase {
  const char* name;
  std::vector<std::uint8_t> blob;
  std::optional<std::uint32_t> size;
  bool null_blob;
  std::string want;
};

class PasswordBlobTest : public CredentialManagerTest,
                         public ::testing::WithParamInterface<BlobCase> {};

TEST_P(PasswordBlobTest, DecodesWholeUnitsUpToTheFirstNul) {
  const BlobCase& c = GetParam();
  FakeRecord r = Generic(u"svc", u"me", c.blob);
  r.blob_size = c.size;
  r.null_blob = c.null_blob;
  api.store.push_back(r);
  Result<std::string> got = cm.GetPassword("svc");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordBlobTest,
    ::testing::Values(
        BlobCase{"SizeZeroNullBlob", {}, 0, true, ""},
        BlobCase{"SizeZeroIgnoresBlob", {'x', 0}, 0, false, ""},
        BlobCase{"OneByte", {'a'}, std::nullopt, false, ""},
        BlobCase{"OddLastByteIgnored", {'a', 0, 'b', 0, 'c'}, std::nullopt, false, "ab"},
        BlobCase{"StopsAtNulUnit", {'a', 0, 0, 0, 'b', 0}, std::nullopt, false, "a"},
        BlobCase{"Ascii", Utf16Le(u"pa ss"), std::nullopt, false, "pa ss"},
        BlobCase{"Bmp", Utf16Le(u"gr\u00fc\u00dfe \u20ac"), std::nullopt, false,
                 "gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x82\xac"},
        BlobCase{"SurrogatePair", Utf16Le(u"\U0001F600"), std::nullopt, false, "\xf0\x9f\x98\x80"},
        BlobCase{"UnpairedHighSurrogateKept",
                 {0x3D, 0xD8, 'x', 0},
                 std::nullopt,
                 false,
                 "\xed\xa0\xbdx"},
        BlobCase{"UnpairedLowSurrogateKept", {0x00, 0xDC}, std::nullopt, false, "\xed\xb0\x80"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CredentialManagerTest, PasswordsInTheSystemsRecordsAreZeroedBeforeTheyAreFreed) {
  api.store = {Generic(u"svc", u"me", Utf16Le(u"secret")), Generic(u"other", u"x", Utf16Le(u"pw"))};
  ASSERT_EQ(cm.GetPassword("svc"), "secret");
  ASSERT_EQ(cm.GetUsername("svc"), "me");
  ASSERT_TRUE(cm.List().has_value());
  // One record for each read, then both records of the listing.
  ASSERT_EQ(api.freed_blobs.size(), 4u);
  for (const std::vector<std::uint8_t>& blob : api.freed_blobs) {
    EXPECT_FALSE(blob.empty());
    EXPECT_EQ(blob, std::vector<std::uint8_t>(blob.size(), 0));
  }
}

TEST_F(CredentialManagerTest, UsernameIsEmptyForNullOrEmptyAndDecodedOtherwise) {
  api.store = {Generic(u"none"), Generic(u"empty", u""), Generic(u"named", u"j\u00f6rg\U0001F511")};
  EXPECT_EQ(cm.GetUsername("none").value(), "");
  EXPECT_EQ(cm.GetUsername("empty").value(), "");
  EXPECT_EQ(cm.GetUsername("named").value(), "j\xc3\xb6rg\xf0\x9f\x94\x91");
}

// A failing read or delete, seen from each operation that can make one.
struct FailureCase {
  const char* name;
  std::optional<std::uint32_t> code;  // nothing: the procedure is unreachable
  bool want_not_found;
  std::string want_tail;  // after "failed to <op> credential for 'svc': "
};

class ReadDeleteFailureTest : public CredentialManagerTest,
                              public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Runs every reading and deleting operation against `svc`, each failing.
  std::vector<std::pair<std::string, Error>> RunAll() {
    const FailureCase& c = GetParam();
    if (c.code) {
      api.fail_read = api.fail_delete = c.code;
    } else {
      api.unreachable = Error::New("failed to find CredXxxW in advapi32.dll: gone");
    }
    std::vector<std::pair<std::string, Error>> got;
    got.emplace_back("read", cm.GetUsername("svc").error());
    got.emplace_back("read", cm.GetPassword("svc").error());
    got.emplace_back("delete", cm.Delete("svc").error());
    return got;
  }
};

TEST_P(ReadDeleteFailureTest, OnlyNotFoundCodeIsNotFoundAllElseUnavailable) {
  const FailureCase& c = GetParam();
  for (const auto& [op, e] : RunAll()) {
    SCOPED_TRACE(op);
    EXPECT_EQ(backend::IsNotFound(e), c.want_not_found);
    EXPECT_EQ(backend::IsUnavailable(e), !c.want_not_found);
    if (c.want_not_found) {
      EXPECT_EQ(e.message(), "did not find credentials for 'svc'");
      EXPECT_EQ(e.Find<ErrNotFound>()->Service, "svc");
    } else {
      EXPECT_EQ(e.message(), "failed to " + op + " credential for 'svc': " + c.want_tail);
      // The system's own error stays in the chain beneath the sentence.
      ASSERT_NE(e.cause(), nullptr);
      EXPECT_EQ(e.cause()->message(), c.want_tail);
      if (c.code) {
        ASSERT_NE(e.Find<ErrWin32>(), nullptr);
        EXPECT_EQ(e.Find<ErrWin32>()->Code, *c.code);
        EXPECT_EQ(e.Find<ErrWin32>()->Operation, op == "read" ? "CredReadW" : "CredDeleteW");
      } else {
        // A procedure that could not be reached left no code to classify.
        EXPECT_EQ(e.Find<ErrWin32>(), nullptr);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDeleteFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", errorNotFound, true, ""},
        FailureCase{"AccessDenied", kAccessDenied, false, "Access is denied."},
        // File-not-found is a different code from ERROR_NOT_FOUND.
        FailureCase{"FileNotFound", 2, false, "The system cannot find the file specified."},
        // Without the system's text, the clause that explains 1312 stays.
        FailureCase{"NoMessage", kNoSuchLogonSession, false,
                    "winapi error #1312" + kNoCredentialSet},
        // Only a write that fails so means a full store.
        FailureCase{"NotEnoughMemory", errorNotEnoughMemory, false, "winapi error #8"},
        FailureCase{"Unreachable", std::nullopt, false,
                    "failed to find CredXxxW in advapi32.dll: gone"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CredentialManagerTest, DeleteRemovesOnlyThatService) {
  api.store = {Generic(u"a"), Generic(u"b")};
  ASSERT_TRUE(cm.Delete("a").has_value());
  EXPECT_EQ(cm.List().value(), std::vector<std::string>{"b"});
  EXPECT_TRUE(IsNotFound(cm.Delete("a").error()));
}

TEST_F(CredentialManagerTest, AddWritesALocalGenericCredentialAndNothingElse) {
  ASSERT_TRUE(cm.Add("svc \xe2\x82\xac", "me", "p\xf0\x9f\x98\x80").has_value());
  ASSERT_EQ(api.writes.size(), 1u);
  const Written& w = api.writes[0];
  EXPECT_EQ(w.flags, 0u);
  EXPECT_EQ(w.record.Flags, 0u);
  EXPECT_EQ(w.record.Type, credTypeGeneric);
  EXPECT_EQ(w.record.Persist, credPersistLocalMachine);
  EXPECT_EQ(w.target, u"svc \u20ac");
  EXPECT_EQ(w.user, u"me");
  EXPECT_EQ(w.record.CredentialBlobSize, 6u);
  EXPECT_EQ(w.blob, Utf16Le(u"p\U0001F600"));
  EXPECT_EQ(w.record.Comment, nullptr);
  EXPECT_EQ(w.record.TargetAlias, nullptr);
  EXPECT_EQ(w.record.AttributeCount, 0u);
  EXPECT_EQ(w.record.Attributes, 0u);
  EXPECT_EQ(w.record.LastWritten.LowDateTime, 0u);
  EXPECT_EQ(w.record.LastWritten.HighDateTime, 0u);
}

TEST_F(CredentialManagerTest, AddOfEmptyPasswordAndAccountWritesNullBlobAndEmptyName) {
  ASSERT_TRUE(cm.Add("svc", "", "").has_value());
  ASSERT_EQ(api.writes.size(), 1u);
  EXPECT_EQ(api.writes[0].record.CredentialBlob, nullptr);
  EXPECT_EQ(api.writes[0].record.CredentialBlobSize, 0u);
  EXPECT_NE(api.writes[0].record.UserName, nullptr);
  EXPECT_EQ(api.writes[0].user, u"");
}

TEST_F(CredentialManagerTest, AddKeepsALoneSurrogateAsThatUnit) {
  ASSERT_TRUE(cm.Add("svc", "u", "\xed\xa0\xbd").has_value());
  EXPECT_EQ(api.writes.at(0).blob, (std::vector<std::uint8_t>{0x3D, 0xD8}));
}

TEST_F(CredentialManagerTest, AddFailureWrapsTheWin32ErrorUnclassified) {
  for (std::uint32_t code : {kAccessDenied, errorNotFound}) {
    api.fail_write = code;
    api.messages[{errorNotFound, 0x409}] = u"Element not found.\r\n";
    const auto s = cm.Add("svc", "me", "pw");
    ASSERT_FALSE(s.has_value());
    const Error& e = s.error();
    EXPECT_FALSE(IsNotFound(e));
    EXPECT_FALSE(IsUnavailable(e));
    ASSERT_TRUE(e.Is<ErrWin32>());
    EXPECT_EQ(e.Find<ErrWin32>()->Code, code);
    EXPECT_EQ(e.Find<ErrWin32>()->Operation, "CredWriteW");
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.message(), "failed to add credential for 'svc': " + e.cause()->message());
  }
  EXPECT_EQ(cm.Add("svc", "me", "pw").error().message(),
            "failed to add credential for 'svc': Element not found.");
}

TEST_F(CredentialManagerTest, AddWithUnreachableProcedureWrapsThatError) {
  api.unreachable = Error::New("failed to find CredWriteW in advapi32.dll: gone");
  const auto s = cm.Add("svc", "me", "pw");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(),
            "failed to add credential for 'svc': failed to find CredWriteW in advapi32.dll: gone");
  EXPECT_FALSE(IsUnavailable(s.error()));
}

TEST_F(CredentialManagerTest, NulInAnyTextFailsBeforeTheStoreIsCalled) {
  const std::string nul("a\0b", 3);
  std::vector<Error> errors = {
      cm.Add(nul, "u", "p").error(), cm.Add("s", nul, "p").error(), cm.Add("s", "u", nul).error(),
      cm.GetUsername(nul).error(),   cm.GetPassword(nul).error(),   cm.Delete(nul).error(),
  };
  for (const Error& e : errors) {
    EXPECT_EQ(e.message(), "invalid argument");
    EXPECT_FALSE(IsNotFound(e));
  }
  EXPECT_EQ(api.store_calls, 0);
}

TEST_F(CredentialManagerTest, ListKeepsGenericNamedCredentialsOnceSorted) {
  FakeRecord domain{kDomainPassword, u"dom", u"u", {}, false, std::nullopt};
  FakeRecord untargeted{credTypeGeneric, std::nullopt, u"u", {}, false, std::nullopt};
  api.store = {Generic(u"b"), domain, Generic(u"a"), untargeted, Generic(u"b"), Generic(u""),
               Generic(u"B"), Generic(u"\u00e9"),
               // All-credentials spelling of a generic credential's name.
               Generic(u"LegacyGeneric:target=c")};
  Result<std::vector<std::string>> got = cm.List();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_THAT(*got, ElementsAre("B", "a", "b", "c", "\xc3\xa9"));
  EXPECT_THAT(api.enumerate_flags, ElementsAre(credEnumerateAllCredentials));
}

TEST_F(CredentialManagerTest, ListRetriesWithoutFlagsWhenTheFlagIsRefused) {
  api.store = {Generic(u"z"), Generic(u"LegacyGeneric:target=x"), Generic(u"y")};
  api.enumerate_failures = {errorInvalidFlags};
  Result<std::vector<std::string>> got = cm.List();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // Names enumerated without the flag are the names themselves.
  EXPECT_THAT(*got, ElementsAre("LegacyGeneric:target=x", "y", "z"));
  EXPECT_THAT(api.enumerate_flags, ElementsAre(credEnumerateAllCredentials, 0u));
}

struct ListFailureCase {
  const char* name;
  std::deque<std::uint32_t> failures;
  std::optional<std::string> want_error;  // nothing: an empty list
};

class ListFailureTest : public CredentialManagerTest,
                        public ::testing::WithParamInterface<ListFailureCase> {};

TEST_P(ListFailureTest, EmptyStoreIsAnEmptyListAllElseUnavailable) {
  const ListFailureCase& c = GetParam();
  api.store = {Generic(u"a")};
  api.enumerate_failures = c.failures;
  Result<std::vector<std::string>> got = cm.List();
  if (!c.want_error) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_THAT(*got, IsEmpty());
    return;
  }
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), *c.want_error);
  EXPECT_TRUE(IsUnavailable(got.error()));
  const ErrWin32* cause = got.error().Find<ErrWin32>();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->Code, c.failures.back());
  EXPECT_EQ(cause->Operation, "CredEnumerateW");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFailureTest,
    ::testing::Values(
        ListFailureCase{"NotFound", {errorNotFound}, std::nullopt},
        ListFailureCase{"RetryNotFound", {errorInvalidFlags, errorNotFound}, std::nullopt},
        ListFailureCase{
            "AccessDenied", {kAccessDenied}, "failed to enumerate credentials: Access is denied."},
        ListFailureCase{"RetryFails",
                        {errorInvalidFlags, kNoSuchLogonSession},
                        "failed to enumerate credentials: winapi error #1312" + kNoCredentialSet},
        ListFailureCase{"RefusedTwice",
                        {errorInvalidFlags, errorInvalidFlags},
                        "failed to enumerate credentials: winapi error #1004"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CredentialManagerTest, ListWithUnreachableProcedureIsUnavailable) {
  api.unreachable = Error::New("failed to find CredEnumerateW in advapi32.dll: gone");
  const Error e = cm.List().error();
  EXPECT_EQ(e.message(),
            "failed to enumerate credentials: failed to find CredEnumerateW in advapi32.dll: gone");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "failed to find CredEnumerateW in advapi32.dll: gone");
}

TEST_F(CredentialManagerTest, IsAvailableReportsTheLoadFailure) {
  EXPECT_TRUE(cm.IsAvailable().has_value());
  api.load_error =
      Error::New("failed to load advapi32.dll: The specified module could not be found.");
  Status s = cm.IsAvailable();
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(IsUnavailable(s.error()));
  EXPECT_EQ(s.error().message(),
            "Windows Credential Manager unavailable: failed to load advapi32.dll: The specified "
            "module could not be found.");
  ASSERT_NE(s.error().cause(), nullptr);
  EXPECT_EQ(s.error().cause()->message(), api.load_error->message());
  EXPECT_EQ(api.store_calls, 0);
}

TEST_F(CredentialManagerTest, EditStartsTheCredentialManagerPanelAndPassesItsError) {
  ASSERT_TRUE(cm.Edit().has_value());
  ASSERT_EQ(api.started.size(), 1u);
  EXPECT_EQ(api.started[0].first, "control.exe");
  EXPECT_THAT(api.started[0].second, ElementsAre("/name", "Microsoft.CredentialManager"));
  api.start_error = Error::New("exec: \"control.exe\": executable file not found in %PATH%");
  EXPECT_EQ(cm.Edit().error().message(), api.start_error->message());
}

struct MessageCase {
  const char* name;
  std::map<std::uint32_t, std::u16string> by_language;
  std::string want;
};

class ErrorTextTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorTextTest, EnglishFirstThenDefaultWithoutLineBreaksElseNumber) {
  FakeApi api;
  for (const auto& [language, text] : GetParam().by_language) api.messages[{77, language}] = text;
  EXPECT_EQ(CredentialErrorText(api, 77), GetParam().want);
  ASSERT_FALSE(api.message_requests.empty());
  EXPECT_EQ(api.message_requests[0].second, 0x409u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextTest,
    ::testing::Values(MessageCase{"English", {{0x409, u"Gone.\r\n"}, {0, u"Weg.\r\n"}}, "Gone."},
                      MessageCase{"DefaultWhenNoEnglish", {{0, u"Weg.\r\n"}}, "Weg."},
                      MessageCase{
                          "OnlyTrailingBreaksRemoved", {{0x409, u" A\r\nB. \n\r\n"}}, " A\r\nB. "},
                      MessageCase{"Unicode",
                                  {{0, u"\u00c9chec\r\n"}},
                                  "\xc3\x89"
                                  "chec"},
                      MessageCase{"NoMessage", {}, "winapi error #77"},
                      MessageCase{"OnlyLineBreaks", {{0x409, u"\r\n"}}, "winapi error #77"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CredentialError, CarriesOperationCodeAndText) {
  FakeApi api;
  api.messages[{kAccessDenied, 0}] = u"Access is denied.\r\n";
  Error e = CredentialError(api, "CredReadW", kAccessDenied);
  EXPECT_EQ(e.message(), "Access is denied.");
  ASSERT_TRUE(e.Is<ErrWin32>());
  EXPECT_EQ(e.Find<ErrWin32>()->Code, kAccessDenied);
  EXPECT_EQ(e.Find<ErrWin32>()->Operation, "CredReadW");
}

}  // namespace
}  // namespace quorvel::backend

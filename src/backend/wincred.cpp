#include "backend/wincred.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "platform/win32_error.h"

namespace quorvel::backend {
namespace {

// Releases system memory through the api's CredFree, once.
struct CredFreeDeleter {
  CredentialApi* api;
  void operator()(void* p) const {
    if (p != nullptr) api->Free(p);
  }
};
using CredentialArrayPtr = std::unique_ptr<nativeCredential*, CredFreeDeleter>;

// Zeroes a record's blob, the password, in the system's memory.
void WipeBlob(nativeCredential* cred) {
  if (cred != nullptr && cred->CredentialBlob != nullptr) {
    text::Wipe(cred->CredentialBlob, cred->CredentialBlobSize);
  }
}

// Releases a record that CredReadW gave, its password zeroed first: the
// system's copy is wiped like our own.
struct CredentialDeleter {
  CredentialApi* api;
  void operator()(nativeCredential* p) const {
    WipeBlob(p);
    CredFreeDeleter{api}(p);
  }
};
using CredentialPtr = std::unique_ptr<nativeCredential, CredentialDeleter>;

// The failure of a credential procedure that returned false: ERROR_NOT_FOUND
// means "no such credential"; every other code means the store could not
// answer.
Error classifyCredError(CredentialApi& api, const std::string& service, StoreOp operation,
                        std::string procedure) {
  const std::uint32_t code = api.LastError();
  if (code == errorNotFound) return NotFound(service);
  return StoreFailure(operation, service, CredentialError(api, std::move(procedure), code));
}

constexpr std::string_view kNoCredentialSetClause =
    " (this logon session has no credential store, as in SSH sessions signed in with a key or a "
    "password, WinRM and PowerShell remoting, some scheduled tasks and services, or under a "
    "policy that forbids storing credentials)";

// CredWriteW's ERROR_NOT_ENOUGH_MEMORY: the user's store has no room left,
// which the system's text does not say.
constexpr std::string_view kStoreFullClause =
    " (the credential store is full: removing credentials that are no longer used, with "
    "quorvel list and quorvel delete or in the window that quorvel edit opens, makes room)";

// The error of a CredWriteW that returned false.
Error LastWriteError(CredentialApi& api) {
  const std::uint32_t code = api.LastError();
  std::string text = CredentialErrorText(api, code);
  if (code == errorNotEnoughMemory) text += kStoreFullClause;
  return platform::Win32Error("CredWriteW", code, std::move(text));
}

Result<CredentialPtr> credReadW(CredentialApi& api, const std::string& service) {
  Result<std::u16string> target = text::ToUtf16(service);
  if (!target) return Fail(target.error());
  nativeCredential* raw = nullptr;
  Result<bool> ok = api.Read(target->c_str(), credTypeGeneric, 0, &raw);
  if (!ok) return Fail(StoreFailure(StoreOp::kRead, service, ok.error()));
  if (!*ok) return Fail(classifyCredError(api, service, StoreOp::kRead, "CredReadW"));
  if (raw == nullptr) {
    return Fail(StoreFailure(StoreOp::kRead, service, Error::New("no record returned")));
  }
  return CredentialPtr(raw, CredentialDeleter{&api});
}

std::string usernameFromCred(const nativeCredential& cred) { return text::ToUtf8(cred.UserName); }

// The blob's whole UTF-16 units up to the first NUL; an odd last byte is
// not part of any unit.
std::string PasswordFromCred(const nativeCredential& cred) {
  const std::size_t units = cred.CredentialBlobSize / 2;
  if (units == 0 || cred.CredentialBlob == nullptr) return {};
  // Copied out because the system does not promise the blob's alignment.
  std::u16string copy(units, u'\0');
  std::memcpy(copy.data(), cred.CredentialBlob, units * sizeof(char16_t));
  std::string password = text::ToUtf8(copy);
  text::Wipe(copy);
  return password;
}

// Generic credentials' target names in enumeration order. With
// `allCredentialsForm` the names came from an enumeration of all
// credentials, which spells a generic one "LegacyGeneric:target=NAME".
std::vector<std::string> filterGenericTargetNames(nativeCredential* const* records,
                                                  std::uint32_t count, bool allCredentialsForm) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const nativeCredential* cred = records[i];
    if (cred == nullptr || cred->Type != credTypeGeneric || cred->TargetName == nullptr) continue;
    std::string name = text::ToUtf8(cred->TargetName);
    if (allCredentialsForm && name.starts_with(legacyGenericPrefix)) {
      name.erase(0, legacyGenericPrefix.size());
    }
    names.push_back(std::move(name));
  }
  return DedupeSortServices(names);
}

}  // namespace

std::string CredentialErrorText(CredentialApi& api, std::uint32_t code) {
  std::string text = platform::Win32ErrorText(
      code,
      [&api](std::uint32_t c, std::uint32_t language) { return api.SystemMessage(c, language); });
  // Network logons and some others get no credential set, and the system's
  // text does not say so.
  if (code == errorNoSuchLogonSession) text += kNoCredentialSetClause;
  return text;
}

Error CredentialError(CredentialApi& api, std::string operation, std::uint32_t code) {
  return platform::Win32Error(std::move(operation), code, CredentialErrorText(api, code));
}

Status CredentialManager::IsAvailable() {
  if (Status loaded = api_.Load(); !loaded) {
    return Fail(Unavailable("Windows Credential Manager unavailable", loaded.error()));
  }
  return {};
}

Result<std::string> CredentialManager::GetUsername(const std::string& service) {
  Result<CredentialPtr> cred = credReadW(api_, service);
  if (!cred) return Fail(cred.error());
  return usernameFromCred(**cred);
}

Result<std::string> CredentialManager::GetPassword(const std::string& service) {
  Result<CredentialPtr> cred = credReadW(api_, service);
  if (!cred) return Fail(cred.error());
  return PasswordFromCred(**cred);
}

Result<Added> CredentialManager::Add(const std::string& service, const std::string& account,
                                     const std::string& password) {
  Result<std::u16string> target = text::ToUtf16(service);
  if (!target) return Fail(target.error());
  Result<std::u16string> user = text::ToUtf16(account);
  if (!user) return Fail(user.error());
  Result<std::u16string> secret = text::ToUtf16(password);
  if (!secret) return Fail(secret.error());

  if (secret->size() > std::numeric_limits<std::uint32_t>::max() / sizeof(char16_t)) {
    text::Wipe(*secret);
    return Fail(StoreFailure(StoreOp::kAdd, service, Error::New("the password is too long")));
  }
  nativeCredential cred{};
  cred.Type = credTypeGeneric;
  cred.Persist = credPersistLocalMachine;
  cred.TargetName = target->data();
  cred.UserName = user->data();
  cred.CredentialBlobSize = static_cast<std::uint32_t>(secret->size() * sizeof(char16_t));
  if (!secret->empty()) cred.CredentialBlob = reinterpret_cast<std::uint8_t*>(secret->data());

  Result<bool> ok = api_.Write(&cred, 0);
  // Taken before the wipe, which must not run between the call and this.
  std::optional<Error> failure;
  if (!ok)
    failure = ok.error();
  else if (!*ok)
    failure = LastWriteError(api_);
  text::Wipe(*secret);
  if (failure) return Fail(StoreFailure(StoreOp::kAdd, service, *failure));
  return Added{};
}

Status CredentialManager::Delete(const std::string& service) {
  Result<std::u16string> target = text::ToUtf16(service);
  if (!target) return Fail(target.error());
  Result<bool> ok = api_.Delete(target->c_str(), credTypeGeneric, 0);
  if (!ok) return Fail(StoreFailure(StoreOp::kDelete, service, ok.error()));
  if (!*ok) return Fail(classifyCredError(api_, service, StoreOp::kDelete, "CredDeleteW"));
  return {};
}

Status CredentialManager::Edit() {
  static const std::string args[] = {"/name", "Microsoft.CredentialManager"};
  return api_.StartProgram("control.exe", args);
}

Status CredentialManager::CheckLimits(const std::string& service, const std::string& account,
                                      const std::string& password) {
  struct Limit {
    const std::string& text;
    std::size_t max;
    std::string what;
  };
  const Limit limits[] = {
      {service, credMaxGenericTargetUnits, "the service name"},
      {account, credMaxUsernameUnits, "the account for '" + service + "'"},
      {password, credMaxPasswordUnits, "the password for '" + service + "'"},
  };
  for (const Limit& limit : limits) {
    const std::size_t units = text::Utf16Length(limit.text);
    if (units > limit.max) {
      return Fail(limit.what +
                  " is too long for the Windows Credential Manager: " + std::to_string(units) +
                  " UTF-16 code units, the limit is " + std::to_string(limit.max));
    }
  }
  return {};
}

Result<std::vector<std::string>> CredentialManager::List() {
  std::uint32_t count = 0;
  nativeCredential** raw = nullptr;
  std::uint32_t flags = credEnumerateAllCredentials;
  Result<bool> ok = api_.Enumerate(nullptr, flags, &count, &raw);
  std::uint32_t code = 0;
  if (ok && !*ok) {
    code = api_.LastError();
    // Some implementations refuse the all-credentials flag; without it they
    // still list everything.
    if (code == errorInvalidFlags) {
      flags = 0;
      count = 0;
      raw = nullptr;
      ok = api_.Enumerate(nullptr, flags, &count, &raw);
      if (ok && !*ok) code = api_.LastError();
    }
  }
  if (!ok) return Fail(ListFailure(ok.error()));
  if (!*ok) {
    if (code == errorNotFound) return std::vector<std::string>{};
    return Fail(ListFailure(CredentialError(api_, "CredEnumerateW", code)));
  }
  CredentialArrayPtr records(raw, CredFreeDeleter{&api_});
  if (records == nullptr) return std::vector<std::string>{};
  std::vector<std::string> names =
      filterGenericTargetNames(records.get(), count, flags == credEnumerateAllCredentials);
  // The records hold every credential's password too.
  for (std::uint32_t i = 0; i < count; ++i) WipeBlob(records.get()[i]);
  return names;
}

}  // namespace quorvel::backend

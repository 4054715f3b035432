// The Windows Credential Manager backend. Each service is one generic
// credential: target name = service, user name = account, blob = password as
// UTF-16LE without terminator, persisted for the local machine.
//
// The system's credential procedures sit behind CredentialApi so that all
// decoding, filtering and error classification here runs on any host; the
// real implementation is in wincred_windows.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/error.h"
#include "platform/io.h"

namespace quorvel::backend {

// Values of the Win32 credential API that the backend uses.
inline constexpr std::uint32_t credTypeGeneric = 1;              // CRED_TYPE_GENERIC
inline constexpr std::uint32_t credPersistLocalMachine = 2;      // CRED_PERSIST_LOCAL_MACHINE
inline constexpr std::uint32_t credEnumerateAllCredentials = 1;  // CRED_ENUMERATE_ALL_CREDENTIALS
inline constexpr std::uint32_t errorNotEnoughMemory = 8;         // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t errorInvalidFlags = 1004;         // ERROR_INVALID_FLAGS
inline constexpr std::uint32_t errorNotFound = 1168;             // ERROR_NOT_FOUND
inline constexpr std::uint32_t errorNoSuchLogonSession = 1312;   // ERROR_NO_SUCH_LOGON_SESSION

// What the store holds at most, in UTF-16 units as the system counts: a blob
// of 2560 bytes (CRED_MAX_CREDENTIAL_BLOB_SIZE; more fails with 1783), and
// names bounded at CRED_MAX_USERNAME_LENGTH (513) and
// CRED_MAX_GENERIC_TARGET_NAME_LENGTH (32767) units with their terminating
// NUL (more fails with 1734, RPC_S_INVALID_BOUND). Wine has none of these
// limits.
inline constexpr std::size_t credMaxPasswordUnits = 2560 / 2;
inline constexpr std::size_t credMaxUsernameUnits = 513 - 1;
inline constexpr std::size_t credMaxGenericTargetUnits = 32767 - 1;

// The form in which an enumeration of all credentials names a generic one.
inline constexpr std::string_view legacyGenericPrefix = "LegacyGeneric:target=";

// Our declaration of the Win32 CREDENTIALW record, field for field; the
// Windows build checks size and offsets against the SDK's own.
struct nativeCredential {
  // FILETIME: two 32-bit halves, so the record keeps the system's alignment.
  struct fileTime {
    std::uint32_t LowDateTime;
    std::uint32_t HighDateTime;
  };
  std::uint32_t Flags;
  std::uint32_t Type;
  char16_t* TargetName;
  char16_t* Comment;
  fileTime LastWritten;
  std::uint32_t CredentialBlobSize;
  std::uint8_t* CredentialBlob;
  std::uint32_t Persist;
  std::uint32_t AttributeCount;
  std::uintptr_t Attributes;
  char16_t* TargetAlias;
  char16_t* UserName;
};

// The system as the backend sees it: the five credential procedures of
// advapi32.dll, the thread's last error, the system's message texts and the
// start of a program. A call returns an error only when the procedure cannot
// be reached (library not loadable, procedure missing); otherwise it returns
// what the procedure returned (false = zero = failure, see LastError()).
class CredentialApi {
 public:
  virtual ~CredentialApi() = default;

  // Loads the system library if that has not succeeded yet.
  [[nodiscard]] virtual Status Load() = 0;
  // CredReadW. A record it gives must be released with Free.
  [[nodiscard]] virtual Result<bool> Read(const char16_t* target, std::uint32_t type,
                                          std::uint32_t flags, nativeCredential** credential) = 0;
  // CredWriteW.
  [[nodiscard]] virtual Result<bool> Write(const nativeCredential* credential,
                                           std::uint32_t flags) = 0;
  // CredDeleteW.
  [[nodiscard]] virtual Result<bool> Delete(const char16_t* target, std::uint32_t type,
                                            std::uint32_t flags) = 0;
  // CredEnumerateW. An array it gives must be released with Free.
  [[nodiscard]] virtual Result<bool> Enumerate(const char16_t* filter, std::uint32_t flags,
                                               std::uint32_t* count,
                                               nativeCredential*** credentials) = 0;
  // CredFree. Read and Enumerate only hand out memory once Free is usable.
  virtual void Free(void* buffer) = 0;
  // The last-error code of the calling thread, taken right after the last
  // call above that returned false.
  virtual std::uint32_t LastError() = 0;
  // The system's message for `code` in `language` (0 = default), as
  // FormatMessageW gives it into a 300-unit buffer; nothing if it has none.
  virtual std::optional<std::u16string> SystemMessage(std::uint32_t code,
                                                      std::uint32_t language) = 0;
  // Starts `program`, found on the PATH of the run's environment, with `args`
  // and that environment (platform::StartOnPath), and does not wait for it.
  [[nodiscard]] virtual Status StartProgram(std::string_view program,
                                            std::span<const std::string> args) = 0;
};

// The text of a Win32 error from the credential procedures:
// platform::Win32ErrorText through `api` (the system's message, US English
// first, then the default language, without trailing line breaks; "winapi
// error #N" when the system has none), and for ERROR_NO_SUCH_LOGON_SESSION a
// clause that says what it means for the credential store; a failed write
// adds its own (see Add).
std::string CredentialErrorText(CredentialApi& api, std::uint32_t code);

// The failure of the credential procedure `operation` with `code`, as a
// platform::ErrWin32 with CredentialErrorText.
Error CredentialError(CredentialApi& api, std::string operation, std::uint32_t code);

// The Backend on the Windows Credential Manager. Holds no state between calls.
class CredentialManager final : public Backend {
 public:
  // Uses `api`, and owns it (the system's: NewSystemCredentialApi).
  explicit CredentialManager(std::unique_ptr<CredentialApi> api)
      : owned_api_(std::move(api)), api_(*owned_api_) {}
  // Uses `api`, which must outlive this object.
  explicit CredentialManager(CredentialApi& api) : api_(api) {}

  // The Backend operations, as documented in backend.h.
  // CredWriteW replaces a credential of the same target name and type in
  // one step; a name that differs only in letter case is the same name.
  [[nodiscard]] Result<Added> Add(const std::string& service, const std::string& account,
                                  const std::string& password) override;
  [[nodiscard]] Status Delete(const std::string& service) override;
  [[nodiscard]] Status Edit() override;
  [[nodiscard]] Result<std::string> GetPassword(const std::string& service) override;
  [[nodiscard]] Result<std::string> GetUsername(const std::string& service) override;
  [[nodiscard]] Status IsAvailable() override;
  [[nodiscard]] Result<std::vector<std::string>> List() override;
  // The store's limits above.
  [[nodiscard]] Status CheckLimits(const std::string& service, const std::string& account,
                                   const std::string& password) override;

 private:
  std::unique_ptr<CredentialApi> owned_api_;
  CredentialApi& api_;
};

}  // namespace quorvel::backend

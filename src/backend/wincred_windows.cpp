// The system side of the credential backend: advapi32.dll is loaded from the
// system directory on first use and its procedures are looked up by name, so
// the executable does not import it (a planted DLL next to the program or in
// the current directory is never loaded).
#include "platform/win32.h"
// After win32.h, which brings in the declarations it builds on.
#include <wincred.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "backend/wincred_windows.h"
#include "platform/io.h"
#include "platform/program.h"
#include "platform/win32_error.h"

namespace quorvel::backend {

// Our record must be the system's, byte for byte.
static_assert(sizeof(nativeCredential) == sizeof(CREDENTIALW));
static_assert(alignof(nativeCredential) == alignof(CREDENTIALW));
static_assert(offsetof(nativeCredential, Flags) == offsetof(CREDENTIALW, Flags));
static_assert(offsetof(nativeCredential, Type) == offsetof(CREDENTIALW, Type));
static_assert(offsetof(nativeCredential, TargetName) == offsetof(CREDENTIALW, TargetName));
static_assert(offsetof(nativeCredential, Comment) == offsetof(CREDENTIALW, Comment));
static_assert(offsetof(nativeCredential, LastWritten) == offsetof(CREDENTIALW, LastWritten));
static_assert(sizeof(nativeCredential::LastWritten) == sizeof(FILETIME));
static_assert(offsetof(nativeCredential, CredentialBlobSize) ==
              offsetof(CREDENTIALW, CredentialBlobSize));
static_assert(offsetof(nativeCredential, CredentialBlob) == offsetof(CREDENTIALW, CredentialBlob));
static_assert(offsetof(nativeCredential, Persist) == offsetof(CREDENTIALW, Persist));
static_assert(offsetof(nativeCredential, AttributeCount) == offsetof(CREDENTIALW, AttributeCount));
static_assert(offsetof(nativeCredential, Attributes) == offsetof(CREDENTIALW, Attributes));
static_assert(offsetof(nativeCredential, TargetAlias) == offsetof(CREDENTIALW, TargetAlias));
static_assert(offsetof(nativeCredential, UserName) == offsetof(CREDENTIALW, UserName));
static_assert(sizeof(char16_t) == sizeof(wchar_t));
static_assert(credTypeGeneric == CRED_TYPE_GENERIC);
static_assert(credPersistLocalMachine == CRED_PERSIST_LOCAL_MACHINE);
static_assert(errorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(errorInvalidFlags == ERROR_INVALID_FLAGS);
static_assert(errorNotFound == ERROR_NOT_FOUND);
static_assert(errorNoSuchLogonSession == ERROR_NO_SUCH_LOGON_SESSION);
// The SDK's CRED_MAX_CREDENTIAL_BLOB_SIZE is 512 in older headers, 5 * 512 in
// current ones; the system takes the latter.
// The names' bounds count their terminating NUL.
static_assert(credMaxUsernameUnits == CRED_MAX_USERNAME_LENGTH - 1);
static_assert(credMaxGenericTargetUnits == CRED_MAX_GENERIC_TARGET_NAME_LENGTH - 1);

namespace {

// The procedures, with our record in place of CREDENTIALW.
using CredReadFn = BOOL(WINAPI*)(const char16_t*, DWORD, DWORD, nativeCredential**);
using CredWriteFn = BOOL(WINAPI*)(const nativeCredential*, DWORD);
using CredDeleteFn = BOOL(WINAPI*)(const char16_t*, DWORD, DWORD);
using CredEnumerateFn = BOOL(WINAPI*)(const char16_t*, DWORD, DWORD*, nativeCredential***);
using CredFreeFn = void(WINAPI*)(PVOID);

// Serialises the first load and every first lookup; later uses only read
// the atomics.
std::mutex resolveMutex;
std::atomic<HMODULE> advapi32{nullptr};

// One procedure of advapi32, looked up on first use and then kept.
struct LazyProc {
  const char* name;
  std::atomic<FARPROC> address{nullptr};
};
LazyProc procCredRead{"CredReadW"};
LazyProc procCredWrite{"CredWriteW"};
LazyProc procCredDelete{"CredDeleteW"};
LazyProc procCredFree{"CredFree"};
LazyProc procCredEnumerate{"CredEnumerateW"};

// Must be called with resolveMutex held, or after a successful load.
Result<HMODULE> LoadLocked() {
  if (HMODULE h = advapi32.load(std::memory_order_acquire)) return h;
  HMODULE h = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (h == nullptr) {
    const DWORD code = GetLastError();
    // Not remembered: the next use tries again.
    return Fail(platform::SystemError("failed to load advapi32.dll", "LoadLibraryExW", code));
  }
  advapi32.store(h, std::memory_order_release);
  return h;
}

Status LoadAdvapi32() {
  if (advapi32.load(std::memory_order_acquire) != nullptr) return {};
  std::lock_guard lock(resolveMutex);
  Result<HMODULE> h = LoadLocked();
  if (!h) return Fail(h.error());
  return {};
}

// The procedure's address as type F, loading the library if need be.
template <class F>
Result<F> Resolve(LazyProc& proc) {
  FARPROC address = proc.address.load(std::memory_order_acquire);
  if (address == nullptr) {
    std::lock_guard lock(resolveMutex);
    address = proc.address.load(std::memory_order_acquire);
    if (address == nullptr) {
      Result<HMODULE> library = LoadLocked();
      if (!library) return Fail(library.error());
      address = GetProcAddress(*library, proc.name);
      if (address == nullptr) {
        const DWORD code = GetLastError();
        return Fail(
            platform::SystemError(std::string("failed to find ") + proc.name + " in advapi32.dll",
                                  "GetProcAddress", code));
      }
      proc.address.store(address, std::memory_order_release);
    }
  }
  return win32::ProcedureAs<F>(address);
}

// The last error of a failed call, per thread like the system's own.
thread_local DWORD lastCallError = 0;

bool Remember(BOOL result) {
  if (result == FALSE) lastCallError = GetLastError();
  return result != FALSE;
}

class SystemApi final : public CredentialApi {
 public:
  explicit SystemApi(const platform::Environment& env) : env_(env) {}

  Status Load() override { return LoadAdvapi32(); }

  Result<bool> Read(const char16_t* target, std::uint32_t type, std::uint32_t flags,
                    nativeCredential** credential) override {
    // CredFree first: a record we could not release is never taken.
    if (Result<CredFreeFn> free = Resolve<CredFreeFn>(procCredFree); !free) {
      return Fail(free.error());
    }
    Result<CredReadFn> read = Resolve<CredReadFn>(procCredRead);
    if (!read) return Fail(read.error());
    return Remember((*read)(target, type, flags, credential));
  }

  Result<bool> Write(const nativeCredential* credential, std::uint32_t flags) override {
    Result<CredWriteFn> write = Resolve<CredWriteFn>(procCredWrite);
    if (!write) return Fail(write.error());
    return Remember((*write)(credential, flags));
  }

  Result<bool> Delete(const char16_t* target, std::uint32_t type, std::uint32_t flags) override {
    Result<CredDeleteFn> del = Resolve<CredDeleteFn>(procCredDelete);
    if (!del) return Fail(del.error());
    return Remember((*del)(target, type, flags));
  }

  Result<bool> Enumerate(const char16_t* filter, std::uint32_t flags, std::uint32_t* count,
                         nativeCredential*** credentials) override {
    if (Result<CredFreeFn> free = Resolve<CredFreeFn>(procCredFree); !free) {
      return Fail(free.error());
    }
    Result<CredEnumerateFn> enumerate = Resolve<CredEnumerateFn>(procCredEnumerate);
    if (!enumerate) return Fail(enumerate.error());
    DWORD n = 0;
    const bool ok = Remember((*enumerate)(filter, flags, &n, credentials));
    *count = n;
    return ok;
  }

  void Free(void* buffer) override {
    // Resolved before any memory to free was handed out (Read, Enumerate).
    if (Result<CredFreeFn> free = Resolve<CredFreeFn>(procCredFree)) (*free)(buffer);
  }

  std::uint32_t LastError() override { return lastCallError; }

  std::optional<std::u16string> SystemMessage(std::uint32_t code, std::uint32_t language) override {
    return platform::SystemMessage(code, language);
  }

  Status StartProgram(std::string_view program, std::span<const std::string> args) override {
    return platform::StartOnPath(env_, program, args);
  }

 private:
  const platform::Environment& env_;
};

}  // namespace

std::unique_ptr<CredentialApi> NewSystemCredentialApi(const platform::Environment& env) {
  return std::make_unique<SystemApi>(env);
}

}  // namespace quorvel::backend

// The credential-store interface that every command talks to, and the two
// failure classes through which stores report conditions callers act on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::backend {

// What a write that stored the new credential left undone.
struct Added {
  // A store that keeps the service's older credentials beside the new one
  // until they are removed: why they could not be. Reads answer with the new
  // one all the same, and the next write removes them.
  std::optional<Error> old_not_removed;
};

// A credential store. All text is UTF-8; a service name is used verbatim as
// the store's key (no trimming, no case folding).
class Backend {
 public:
  virtual ~Backend() = default;

  // Writes a credential in place of the service's current one: at every
  // moment the store holds the one or the other, whatever stops the program.
  // Failures are plain errors wrapping the store's own.
  [[nodiscard]] virtual Result<Added> Add(const std::string& service, const std::string& account,
                                          const std::string& password) = 0;
  // Removes the service's credential: ErrNotFound if there is none.
  [[nodiscard]] virtual Status Delete(const std::string& service) = 0;
  // Starts the platform's credential-manager window and returns at once.
  [[nodiscard]] virtual Status Edit() = 0;
  // The stored password (empty for an empty one): ErrNotFound if none.
  [[nodiscard]] virtual Result<std::string> GetPassword(const std::string& service) = 0;
  // The stored account (empty when there is none): ErrNotFound if no credential.
  [[nodiscard]] virtual Result<std::string> GetUsername(const std::string& service) = 0;
  // No error when the store can be used here, else ErrUnavailable.
  [[nodiscard]] virtual Status IsAvailable() = 0;
  // Every service name this backend manages, through DedupeSortServices.
  [[nodiscard]] virtual Result<std::vector<std::string>> List() = 0;
  // Refuses a credential that the store could never hold (a name or password
  // over its size limits), so that set can stop before it reads, asks or
  // deletes anything. The message names what is too long, its length and the
  // limit. Stores without such limits take everything.
  [[nodiscard]] virtual Status CheckLimits(const std::string& /*service*/,
                                           const std::string& /*account*/,
                                           const std::string& /*password*/) {
    return {};
  }
};

// The service has no credential. Use it only for that: callers decide on it
// (set treats it as "absent", the lookups print it).
class ErrNotFound : public ErrorNode {
 public:
  explicit ErrNotFound(std::string service);
  const std::string Service;
};

// The store could not answer (locked, unreachable, failed). Reason is the
// whole user-facing sentence and is the message unchanged.
class ErrUnavailable : public ErrorNode {
 public:
  explicit ErrUnavailable(std::string reason);
  const std::string Reason;
};

// Helpers to create and to test for the two classes.
Error NotFound(std::string service);
Error Unavailable(std::string reason);
// An ErrUnavailable "context: <the cause's message>" that keeps `cause`.
Error Unavailable(std::string_view context, Error cause);
inline bool IsNotFound(const Error& e) { return e.Is<ErrNotFound>(); }
inline bool IsUnavailable(const Error& e) { return e.Is<ErrUnavailable>(); }

// What a store was doing when it failed on one service's credential.
enum class StoreOp { kRead, kAdd, kDelete };

// "failed to <read|add|delete> credential for '<service>': <the cause's
// message>", keeping `cause`. A failed read or delete is an ErrUnavailable:
// the store could not answer. A failed add is a plain error, since callers
// must never take a failed write for "absent" or "unavailable".
Error StoreFailure(StoreOp op, const std::string& service, Error cause);

// "failed to enumerate credentials: <the cause's message>", an ErrUnavailable
// that keeps `cause`: the store could not list what it holds.
Error ListFailure(Error cause);

// Drops empty and repeated names (exact bytes), then sorts byte-wise.
std::vector<std::string> DedupeSortServices(const std::vector<std::string>& names);

}  // namespace quorvel::backend

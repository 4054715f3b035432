// An in-memory credential store for tests and fuzzers: the program's commands
// run against it with no system store behind them.
//
//   fakes::MemoryStore store;
//   store.credentials["svc"] = {"acct", "pw"};
//   auto backend = std::make_unique<fakes::MemoryBackend>(store);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/error.h"

namespace quorvel::fakes {

// One stored credential.
struct Credential {
  std::string account;
  std::string password;
  bool operator==(const Credential&) const = default;
};

// What the fake store holds and how it misbehaves. It outlives the backends
// that serve it, so a test can look at it after the run.
struct MemoryStore {
  // Service name (exact bytes) to credential.
  std::map<std::string, Credential> credentials;
  // When set, IsAvailable fails with it, as a locked or missing store does.
  std::optional<Error> unavailable;
  // When set, every other operation fails with it.
  std::optional<Error> failure;
  // How often Edit was called.
  int edits = 0;
};

// A Backend over a MemoryStore. Service names are compared as exact bytes.
class MemoryBackend final : public backend::Backend {
 public:
  explicit MemoryBackend(MemoryStore& store) : store_(store) {}

  Status Add(const std::string& service, const std::string& account,
             const std::string& password) override {
    if (store_.failure) return Fail(*store_.failure);
    store_.credentials[service] = {account, password};
    return {};
  }
  Status Delete(const std::string& service) override {
    if (store_.failure) return Fail(*store_.failure);
    if (store_.credentials.erase(service) == 0) return Fail(backend::NotFound(service));
    return {};
  }
  Status Edit() override {
    if (store_.failure) return Fail(*store_.failure);
    ++store_.edits;
    return {};
  }
  Result<std::string> GetPassword(const std::string& service) override {
    Result<Credential> found = Find(service);
    if (!found) return Fail(found.error());
    return found->password;
  }
  Result<std::string> GetUsername(const std::string& service) override {
    Result<Credential> found = Find(service);
    if (!found) return Fail(found.error());
    return found->account;
  }
  Status IsAvailable() override {
    if (store_.unavailable) return Fail(*store_.unavailable);
    return {};
  }
  Result<std::vector<std::string>> List() override {
    if (store_.failure) return Fail(*store_.failure);
    std::vector<std::string> names;
    for (const auto& entry : store_.credentials) names.push_back(entry.first);
    return backend::DedupeSortServices(names);
  }

 private:
  Result<Credential> Find(const std::string& service) const {
    if (store_.failure) return Fail(*store_.failure);
    auto it = store_.credentials.find(service);
    if (it == store_.credentials.end()) return Fail(backend::NotFound(service));
    return it->second;
  }

  MemoryStore& store_;
};

}  // namespace quorvel::fakes

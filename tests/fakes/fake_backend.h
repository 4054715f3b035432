// A credential store in memory for tests and fuzzers, and a way to make the
// program's commands use it: while a UseFakeBackend lives, requireBackend
// selects a FakeBackend on the given FakeStore whatever the environment says.
//
//   fakes::FakeStore store;
//   store.credentials["svc"] = {"acct", "pw"};
//   const fakes::UseFakeBackend use(store);
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/error.h"
#include "cmd/root.h"

namespace quorvel::fakes {

// One stored credential.
struct Credential {
  std::string account;
  std::string password;
  bool operator==(const Credential&) const = default;
};

// What the fake store holds, how it misbehaves, and what was called. It
// outlives the backends that serve it, so a test can look at it afterwards.
struct FakeStore {
  // Service name (exact bytes) to credential.
  std::map<std::string, Credential> credentials;

  // IsAvailable fails with this while it is set, as a locked store does.
  std::optional<Error> available_error;
  // An operation fails with its own error while that is set, else with
  // `failure` while that is set.
  std::optional<Error> read_password_error, read_account_error, delete_error, edit_error,
      list_error, failure;
  // Add stores the credential and says that the older ones stay, for this
  // reason, while it is set: as a store that removes them after the write.
  std::optional<Error> old_not_removed;
  // CheckLimits refuses every credential with this while it is set, as a
  // store with size limits refuses one over them. Not recorded in `calls`.
  std::optional<Error> limits_error;
  // Each Add takes the front entry: an error fails it, nothing lets it write.
  // Once the queue is empty, every Add writes (unless `failure` is set).
  std::deque<std::optional<Error>> add_results;
  // The names List returns as they are; unset, the stored names, as a real
  // store lists them.
  std::optional<std::vector<std::string>> listed;

  // One line per call: "select" for a selection, then "GetPassword svc",
  // "Add svc acct pw", ...
  std::vector<std::string> calls;
};

class FakeBackend final : public backend::Backend {
 public:
  explicit FakeBackend(FakeStore& store) : store_(store) {}

  Result<backend::Added> Add(const std::string& service, const std::string& account,
                             const std::string& password) override {
    store_.calls.push_back("Add " + service + " " + account + " " + password);
    if (!store_.add_results.empty()) {
      std::optional<Error> result = std::move(store_.add_results.front());
      store_.add_results.pop_front();
      if (result) return Fail(*result);
    } else if (store_.failure) {
      return Fail(*store_.failure);
    }
    store_.credentials[service] = {account, password};
    return backend::Added{store_.old_not_removed};
  }
  Status Delete(const std::string& service) override {
    store_.calls.push_back("Delete " + service);
    if (auto error = ErrorOf(store_.delete_error)) return Fail(*error);
    if (store_.credentials.erase(service) == 0) return Fail(backend::NotFound(service));
    return {};
  }
  Status Edit() override {
    store_.calls.push_back("Edit");
    if (auto error = ErrorOf(store_.edit_error)) return Fail(*error);
    return {};
  }
  Result<std::string> GetPassword(const std::string& service) override {
    store_.calls.push_back("GetPassword " + service);
    auto found = Find(service, store_.read_password_error);
    if (!found) return Fail(found.error());
    return found->password;
  }
  Result<std::string> GetUsername(const std::string& service) override {
    store_.calls.push_back("GetUsername " + service);
    auto found = Find(service, store_.read_account_error);
    if (!found) return Fail(found.error());
    return found->account;
  }
  Status IsAvailable() override {
    store_.calls.push_back("IsAvailable");
    if (store_.available_error) return Fail(*store_.available_error);
    return {};
  }
  Status CheckLimits(const std::string&, const std::string&, const std::string&) override {
    if (store_.limits_error) return Fail(*store_.limits_error);
    return {};
  }
  Result<std::vector<std::string>> List() override {
    store_.calls.push_back("List");
    if (auto error = ErrorOf(store_.list_error)) return Fail(*error);
    if (store_.listed) return *store_.listed;
    std::vector<std::string> names;
    names.reserve(store_.credentials.size());
    for (const auto& entry : store_.credentials) names.push_back(entry.first);
    return backend::DedupeSortServices(names);
  }

 private:
  const std::optional<Error>& ErrorOf(const std::optional<Error>& own) const {
    return own ? own : store_.failure;
  }
  Result<Credential> Find(const std::string& service, const std::optional<Error>& own) const {
    if (auto error = ErrorOf(own)) return Fail(*error);
    auto it = store_.credentials.find(service);
    if (it == store_.credentials.end()) return Fail(backend::NotFound(service));
    return it->second;
  }

  FakeStore& store_;
};

// Points the backend selection at `store` for its lifetime; afterwards the
// platform's selection is back and no backend is active.
class UseFakeBackend {
 public:
  explicit UseFakeBackend(FakeStore& store) : saved_(std::move(cmd::backendSelector)) {
    cmd::backendSelector = [&store](platform::Io&) {
      store.calls.push_back("select");
      return Result<std::unique_ptr<backend::Backend>>(std::make_unique<FakeBackend>(store));
    };
  }
  UseFakeBackend(const UseFakeBackend&) = delete;
  UseFakeBackend& operator=(const UseFakeBackend&) = delete;
  ~UseFakeBackend() {
    cmd::backendSelector = std::move(saved_);
    cmd::b.reset();
  }

 private:
  cmd::BackendSelector saved_;
};

}  // namespace quorvel::fakes

// A credential store in memory, and a way to make the program's commands use
// it: while a UseFakeBackend lives, requireBackend selects a FakeBackend on
// the given FakeStore whatever the environment says.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "cmd/root.h"

namespace quorvel::fake {

struct Credential {
  std::string account;
  std::string password;
  bool operator==(const Credential&) const = default;
};

// What the fake store holds, which operations fail, and what was called.
struct FakeStore {
  std::map<std::string, Credential> credentials;

  // An operation fails with its error while it is set.
  std::optional<Error> available_error, read_password_error, read_account_error, delete_error,
      edit_error, list_error;
  // Each Add takes the front entry: an error fails it, nothing lets it write.
  // Once the queue is empty, every Add writes.
  std::deque<std::optional<Error>> add_results;
  // The names List returns as they are (already sorted by a real store).
  std::vector<std::string> listed;

  // One line per call: "select" for a selection, then "GetPassword svc",
  // "Add svc acct pw", ...
  std::vector<std::string> calls;
};

class FakeBackend final : public backend::Backend {
 public:
  explicit FakeBackend(FakeStore& store) : store_(store) {}

  Status Add(const std::string& service, const std::string& account,
             const std::string& password) override {
    store_.calls.push_back("Add " + service + " " + account + " " + password);
    if (!store_.add_results.empty()) {
      std::optional<Error> result = std::move(store_.add_results.front());
      store_.add_results.pop_front();
      if (result) return Fail(*result);
    }
    store_.credentials[service] = {account, password};
    return {};
  }
  Status Delete(const std::string& service) override {
    store_.calls.push_back("Delete " + service);
    if (store_.delete_error) return Fail(*store_.delete_error);
    if (store_.credentials.erase(service) == 0) return Fail(backend::NotFound(service));
    return {};
  }
  Status Edit() override {
    store_.calls.push_back("Edit");
    if (store_.edit_error) return Fail(*store_.edit_error);
    return {};
  }
  Result<std::string> GetPassword(const std::string& service) override {
    store_.calls.push_back("GetPassword " + service);
    if (store_.read_password_error) return Fail(*store_.read_password_error);
    auto it = store_.credentials.find(service);
    if (it == store_.credentials.end()) return Fail(backend::NotFound(service));
    return it->second.password;
  }
  Result<std::string> GetUsername(const std::string& service) override {
    store_.calls.push_back("GetUsername " + service);
    if (store_.read_account_error) return Fail(*store_.read_account_error);
    auto it = store_.credentials.find(service);
    if (it == store_.credentials.end()) return Fail(backend::NotFound(service));
    return it->second.account;
  }
  Status IsAvailable() override {
    store_.calls.push_back("IsAvailable");
    if (store_.available_error) return Fail(*store_.available_error);
    return {};
  }
  Result<std::vector<std::string>> List() override {
    store_.calls.push_back("List");
    if (store_.list_error) return Fail(*store_.list_error);
    return store_.listed;
  }

 private:
  FakeStore& store_;
};

// Points the backend selection at `store` for its lifetime; afterwards the
// platform's selection is back and no backend is active.
class UseFakeBackend {
 public:
  explicit UseFakeBackend(FakeStore& store) : saved_(std::move(cmd::backendSelector)) {
    cmd::backendSelector = [&store](const platform::Environment&) {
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

}  // namespace quorvel::fake

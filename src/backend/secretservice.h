// The Linux credential store: the desktop's Secret Service (GNOME Keyring,
// KeePassXC or any other provider), reached over D-Bus.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "platform/io.h"

namespace quorvel::backend {

// One item per service in the default keyring, with the attributes `service`
// and `username`, so that items other tools store under those names are found
// and ours are found by them. Reads match the `service` attribute exactly.
//
// When several items carry the same service (other tools keep one per
// account), reads use the one with the byte-wise smallest `username` (a
// missing one counts as empty), ties going to the smaller D-Bus object path;
// Add and Delete act on all of them, so that afterwards the service has one
// item or none. A locked keyring that could hold the answer (the default one,
// or one with a matching item) is reported as ErrUnavailable saying so, never
// as "not found"; this backend never asks to unlock it. Each operation, every
// D-Bus call in it included, is cancelled when its time limit runs out, so
// that a provider that waits for a user's answer can never hang the program.
class SecretService : public Backend {
 public:
  // How long one operation may take by default.
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{20'000};

  // `env` supplies PATH for Edit; `time_limit` bounds each operation.
  explicit SecretService(const platform::Environment& env,
                         std::chrono::milliseconds time_limit = kDefaultTimeLimit);

  // Stores the item, then removes the service's other items.
  [[nodiscard]] Status Add(const std::string& service, const std::string& account,
                           const std::string& password) override;
  // Removes every item of the service.
  [[nodiscard]] Status Delete(const std::string& service) override;
  // Starts the keyring window (seahorse) found on PATH and returns at once.
  [[nodiscard]] Status Edit() override;
  [[nodiscard]] Result<std::string> GetPassword(const std::string& service) override;
  [[nodiscard]] Result<std::string> GetUsername(const std::string& service) override;
  // Connects to the service: ErrUnavailable "Secret Service unavailable: ..."
  // when that fails.
  [[nodiscard]] Status IsAvailable() override;
  // The `service` attribute of every item that has one.
  [[nodiscard]] Result<std::vector<std::string>> List() override;

 private:
  const platform::Environment& env_;
  std::chrono::milliseconds time_limit_;
  // What the operations of one process share: the service connection and
  // its session, made by the first operation (a new one costs several D-Bus
  // round trips and a key exchange), and the thread that enforces the time
  // limits.
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel::backend

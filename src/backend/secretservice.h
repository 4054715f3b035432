// The Linux credential store: the desktop's Secret Service (GNOME Keyring,
// KeePassXC, KWallet or any other provider), reached over D-Bus.
//
// The service's calls sit behind SecretServiceApi, so that the rules here
// (locks, prompts, several items for one service, time limits) run and are
// tested without a keyring; the real calls live in secretservice_dbus_linux.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "platform/io.h"

namespace quorvel::backend {

// A keyring (the service's "collection") as the lock check sees it.
struct CollectionState {
  std::string path;   // its D-Bus object path
  std::string label;  // asked for only when it is locked; may be empty
  bool locked = false;
  std::vector<std::string> items;  // its items' paths, when asked for
};

// A secret as the service sent it, in memory that is wiped when freed.
class SecretBytes {
 public:
  virtual ~SecretBytes() = default;
  virtual std::string_view Bytes() const = 0;
};

// An item as a read sees it.
struct ItemState {
  std::string path;
  // Locked for this program: its keyring is locked, or the provider has not
  // yet let this program at it.
  bool locked = false;
  // Empty when the provider does not show them (some hide a locked item's).
  std::map<std::string, std::string> attributes;
  std::unique_ptr<SecretBytes> secret;  // when asked for and sent
};

// What a search by attributes found: what this program may read now, and
// what it may not until it is unlocked.
struct SearchResult {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
};

// When an item was written: seconds since 1970, 0 where the provider does
// not say.
struct ItemTimes {
  std::uint64_t modified = 0;
  std::uint64_t created = 0;
};

// Where CreateItem writes: a new item beside any with the same attributes,
// or in place of one (only ever a write's own earlier attempt, whose
// attributes carry that write's number).
enum class Placement { kBeside, kInPlace };

// A change the service made at once or left waiting on a prompt: the
// provider's dialog, which only a person can answer.
struct Change {
  std::string path;    // a created item; empty if a prompt is pending
  std::string prompt;  // the pending prompt's path; empty if none
};

// Where a prompt stands.
struct PromptAnswer {
  enum State { kPending, kDismissed, kAccepted } state = kPending;
  std::vector<std::string> paths;  // accepted: the item created, the objects unlocked
};

// The provider's failures that the rules act on, kept in the chain of
// causes (Error::Is) under whatever context a message adds.
//
// No answer within a limit: the operation's, or a person's at a dialog.
class ErrTimedOut : public ErrorNode {
 public:
  explicit ErrTimedOut(std::chrono::milliseconds limit);
  const std::chrono::milliseconds Limit;
};

// The provider's dialog was dismissed (by the person, or by the provider).
class ErrDismissed : public ErrorNode {
 public:
  ErrDismissed();
};

// The object asked about is no longer there: another program removed it
// between the answer that named it and the question about it. An item gone
// by then was not there.
class ErrGone : public ErrorNode {
 public:
  explicit ErrGone(std::string message);
};

// The encrypted session failed: it could not be opened, or a secret could
// not travel in it. A new session may cure it, so a read may be tried again
// in one; a write only once what it left is known. Made only here: by
// DbusError for what the bus says, and by SecretNotEncoded and SecretNotSent
// for what the session did on this side.
class ErrSessionFailed : public ErrorNode {
 public:
  explicit ErrSessionFailed(std::string message);
};

// What a D-Bus error means to the rules: the object is gone (removed since
// it was named), the encrypted session failed, or anything else.
enum class DbusErrorClass { kGone, kSessionFailed, kOther };

// What the failed exchange with the service was: a call on its objects, or
// the key exchange that opens the encrypted session.
enum class DbusExchange { kCall, kOpenSession };

// The class of the D-Bus error `name` ("org.freedesktop.DBus.Error.
// UnknownObject") with the text `text`, as the providers send them. Some
// send a telling text under a generic name, so both count. Any failure of
// the key exchange is the session's. The one place that decides both.
DbusErrorClass ClassifyDbusError(std::string_view name, std::string_view text,
                                 DbusExchange exchange = DbusExchange::kCall);

// The error a failed exchange gives, by its class: ErrGone,
// ErrSessionFailed or a plain one, each with `text` as its message.
Error DbusError(std::string_view name, std::string_view text,
                DbusExchange exchange = DbusExchange::kCall);

// The session's failures that no D-Bus error reports, both ErrSessionFailed:
// the session could not encode a secret to send, or a secret asked for did
// not arrive (one the session could not decrypt is left out).
Error SecretNotEncoded();
Error SecretNotSent();

// What Items asks about the items at `paths`.
struct ItemsQuery {
  std::span<const std::string> paths;
  std::span<const std::string> secrets_of;  // unlocked items among `paths`
  bool attributes = true;
  // The items among `paths` known to be locked, as the search that found
  // them said; unset: each one's lock state is asked too.
  std::optional<std::span<const std::string>> locked;
};

// The Secret Service as the backend sees it. Calls fail with the service's
// own message (or a cancelled call's), session failures as ErrSessionFailed.
// Calls after Begin() are ended at once, failing, by Cancel(), which may be
// called from any thread.
class SecretServiceApi {
 public:
  virtual ~SecretServiceApi() = default;

  // Starts a new operation, whose calls Cancel() ends.
  virtual void Begin() = 0;
  virtual void Cancel() = 0;

  // Connects, once; fails with the reason the service cannot be used.
  [[nodiscard]] virtual Status Connect() = 0;
  // Opens the encrypted session that secrets travel in, unless one is open:
  // a key exchange, which only reading or writing a secret needs. Its
  // failures are ErrSessionFailed.
  [[nodiscard]] virtual Status OpenSession() = 0;
  // Drops the session, so that the next OpenSession makes a new one.
  virtual void CloseSession() = 0;
  // Every keyring the service offers, with its lock state (the label of a
  // locked one), and with its items when `with_items`. A keyring removed
  // meanwhile is left out.
  [[nodiscard]] virtual Result<std::vector<CollectionState>> Collections(bool with_items) = 0;
  // The path of the default keyring; empty when there is none.
  [[nodiscard]] virtual Result<std::string> DefaultCollection() = 0;
  // The items, in every keyring, whose attributes include these.
  [[nodiscard]] virtual Result<SearchResult> Search(
      const std::map<std::string, std::string>& attributes) = 0;
  // The items at `query.paths`, in that order, as the query asks, all at
  // once; secrets in the open session. A secret the session could not carry
  // is left out, and so is an item gone meanwhile. A request for secrets
  // that names a gone item may fail with ErrGone.
  [[nodiscard]] virtual Result<std::vector<ItemState>> Items(const ItemsQuery& query) = 0;
  // The attributes of those items at `paths` that are still there, in that
  // order, asked for all at once: a lighter request than Items (a provider
  // may look an item up anew for each property asked for).
  [[nodiscard]] virtual Result<std::vector<std::map<std::string, std::string>>> ItemAttributes(
      std::span<const std::string> paths) = 0;
  // When the items at `paths` were created and last written, in that order,
  // asked for all at once.
  [[nodiscard]] virtual Result<std::vector<ItemTimes>> Times(
      std::span<const std::string> paths) = 0;
  // Asks to unlock the keyrings or items at `paths`: done at once, or a
  // prompt to show.
  [[nodiscard]] virtual Result<Change> Unlock(std::span<const std::string> paths) = 0;
  // Shows the prompt. The provider may answer it at once by itself, or
  // show a dialog for a person to answer. Only the service itself answers
  // it: a Completed signal from any other sender is ignored.
  [[nodiscard]] virtual Status ShowPrompt(const std::string& prompt) = 0;
  // Waits up to `limit` for the answer to the prompt shown last.
  [[nodiscard]] virtual Result<PromptAnswer> WaitPrompt(std::chrono::milliseconds limit) = 0;
  // Withdraws the prompt: the provider takes its dialog off the screen.
  virtual void Dismiss(const std::string& prompt) = 0;
  // Writes an item into the keyring, as `placement` says; the secret
  // travels in the open session.
  [[nodiscard]] virtual Result<Change> CreateItem(
      const std::string& collection, const std::map<std::string, std::string>& attributes,
      const std::string& label, std::string_view secret, Placement placement) = 0;
  // Removes the item: done at once (empty), or a prompt to show.
  [[nodiscard]] virtual Result<std::string> DeleteItem(const std::string& path) = 0;
  // The program that provides the service ("keepassxc",
  // "gnome-keyring-daemon"); empty when unknown. Its ways are TraitsOf's
  // (secretservice_providers.h).
  virtual std::string Provider() = 0;
  // Waits up to `limit` until this process holds the bus name `name`, which
  // only one process of the session holds at a time, in the order asked:
  // false when the limit ran out first (then it is not held, nor waited
  // for). The bus gives it back when the process ends.
  [[nodiscard]] virtual Result<bool> TakeTurn(const std::string& name,
                                              std::chrono::milliseconds limit) = 0;
  // Gives the name back.
  virtual void GiveTurn(const std::string& name) = 0;
  // Starts `program`, found on PATH, with no arguments, and does not wait:
  // false when it is not on PATH.
  [[nodiscard]] virtual Result<bool> StartProgram(const std::string& program) = 0;
};

// Whether a run can show the provider's dialogs to a person who answers
// them, and where it tells that person what it waits for.
struct Interaction {
  bool person_present = false;
  platform::Writer* notices = nullptr;  // needed when person_present
};

// The bus name that a run holds while it changes the items of `service`, so
// that two runs of this program never change one service's items at once
// (KeePassXC 2.7.4 crashes when two clients remove one entry at once, each
// with a prompt): "quorvel.Turn.s" and 16 hex digits of a hash of the name,
// valid on the bus whatever the name is.
std::string TurnName(std::string_view service);

// Whether someone can answer a dialog: standard error is a terminal and a
// graphical session is there (DISPLAY or WAYLAND_DISPLAY set).
bool PersonPresent(const platform::Environment& env, bool stderr_is_terminal);

// One item per service in the default keyring, with the attributes `service`
// and `username`, so that items other tools store under those names are found
// and ours are found by them. Reads match the `service` attribute exactly.
//
// A write stores a new item, never one in place of another, and then
// removes, by path, the service's items that its own search found before
// the write (other tools keep one per account), never its own: so that
// whatever stops the program, the service has its old credential or its
// new one, and afterwards one item, and whatever another run does
// meanwhile, the item written last stays. Writes and deletes of one service
// take turns with other runs of this program (TurnName), and never hold the
// turn while they ask a person to unlock something: they ask first, then
// take the turn and search again. Reads that find several items for a
// service answer with the one written last (the items' Modified, then
// Created properties, asked for only then; then AnswersFirst's rules for a
// tie); the next write removes the others. Delete removes them all.
//
// The keyrings' locks are asked for when the answer needs them: when a
// search found nothing or a locked item (a locked keyring could hide the
// answer, and "not found" is never a hidden lock), before a write, and
// before any search on a provider that makes a search wait for a locked
// keyring to be unlocked. A locked keyring, or an item the
// provider has not yet let this program read, is unlocked through the
// provider's own dialog when a person is there to answer it (the wait is
// bounded by kPersonTimeLimit); otherwise the operation fails at once saying
// what is locked, never "not found". Each operation is cancelled when its
// time limit runs out, so that nothing can hang the program.
//
// Only a secret travels in the encrypted session, so only GetPassword and
// Add open one. A session that fails (KWallet's now and then do) is replaced
// once: a read is made again; a write first looks, in the new session,
// whether the item holds the new secret, and is made again only if not
// (over the item of its first attempt, when there is one).
// A write is read back in its session, since KWallet stores what a session
// with mismatched keys garbled and says nothing; a garbled one is written
// again in the same way. Where reading it back would show the provider's
// dialog (KeePassXC confirms reads by default), it is not read back. A write
// whose call timed out may have happened after all: a new operation looks.
class Watchdog;

class SecretService : public Backend {
 public:
  // How long one operation may take, a person's answers aside.
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{20'000};
  // How long a person has to answer one dialog of the provider.
  static constexpr std::chrono::milliseconds kPersonTimeLimit{120'000};

  // The real service; `env` supplies PATH for Edit.
  SecretService(const platform::Environment& env, Interaction interaction,
                std::chrono::milliseconds time_limit = kDefaultTimeLimit);
  // Over `api`, which must outlive this object.
  SecretService(SecretServiceApi& api, Interaction interaction,
                std::chrono::milliseconds time_limit = kDefaultTimeLimit,
                std::chrono::milliseconds person_time_limit = kPersonTimeLimit);
  ~SecretService() override;
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // Stores the item, then removes the service's other items.
  [[nodiscard]] Result<Added> Add(const std::string& service, const std::string& account,
                                  const std::string& password) override;
  // Removes every item of the service.
  [[nodiscard]] Status Delete(const std::string& service) override;
  // Starts the provider's window (KeePassXC's own, or Seahorse) and returns.
  [[nodiscard]] Status Edit() override;
  [[nodiscard]] Result<std::string> GetPassword(const std::string& service) override;
  [[nodiscard]] Result<std::string> GetUsername(const std::string& service) override;
  // Connects to the service: ErrUnavailable "Secret Service unavailable: ..."
  // when that fails.
  [[nodiscard]] Status IsAvailable() override;
  // The `service` attribute of every item that has one.
  [[nodiscard]] Result<std::vector<std::string>> List() override;

 private:
  class Operation;
  class Turn;

  std::unique_ptr<SecretServiceApi> owned_api_;
  SecretServiceApi& api_;
  Interaction interaction_;
  std::chrono::milliseconds time_limit_;
  std::chrono::milliseconds person_time_limit_;
  std::unique_ptr<Watchdog> watchdog_;
};

// The service's calls over libsecret and GDBus; `env` is the environment,
// PATH included, of the programs that StartProgram starts.
std::unique_ptr<SecretServiceApi> NewDbusSecretServiceApi(const platform::Environment& env);

// A test hook: has the provider close the encrypted session that `api`, made
// by NewDbusSecretServiceApi, holds open, while `api` goes on as if it were
// open: a provider that forgot the session (KWallet does now and then), made
// to order. False when none is open or the provider refused.
bool CloseSessionOnProvider(SecretServiceApi& api);

}  // namespace quorvel::backend

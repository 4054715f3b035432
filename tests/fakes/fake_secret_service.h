// A Secret Service in memory, behind SecretServiceApi: the provider that the
// backend's rules are tested over, with one setting per quirk of the real
// ones, and a record of the calls made.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/secretservice.h"
#include "backend/secretservice_providers.h"

namespace quorvel::fakes {

using backend::Change;
using backend::CollectionState;
using backend::ErrSessionFailed;
using backend::ItemState;
using backend::ItemTimes;
using backend::PromptAnswer;
using backend::SearchResult;
using backend::SecretBytes;
using backend::SecretServiceApi;

using Attributes = std::map<std::string, std::string>;

class StringSecret final : public SecretBytes {
 public:
  explicit StringSecret(std::string s) : s_(std::move(s)) {}
  std::string_view Bytes() const override { return s_; }

 private:
  std::string s_;
};

// A person's answer to a prompt, or the lack of one.
enum class Answer { kAccept, kDismiss, kNone };

// How a session goes wrong, as KWallet's now and then do.
enum class SessionFault {
  kNone,
  kOpenFails,  // OpenSession fails ("Client public key size is invalid")
  // The two sides' keys differ. KWallet decrypts a secret it is sent into
  // garbage and checks only its padding: the garbage is stored and the write
  // succeeds when the padding happens to be valid (about 1 write in 256;
  // FakeApi::padding_valid), else the write fails and stores nothing. A
  // secret it sends cannot be decrypted here and is left out.
  kKeyMismatch,
  kLost,            // the provider no longer knows it: secrets' calls fail
  kLostAfterWrite,  // the same, but a write takes effect before its call fails
  // The same, but a write makes the item, without its secret, before its
  // call fails (KWallet 5.103 does).
  kLostMidWrite,
};

// A provider in memory. Its knobs are what real providers do differently:
// KeePassXC keeps items from a program until access is confirmed, asks before
// removing, and may make a search wait until every database is unlocked;
// KWallet's sessions fail now and then. What the program knows of a provider
// by its name, `provider`, comes from TraitsOf, as with the real ones.
class FakeApi final : public SecretServiceApi {
 public:
  struct Collection {
    std::string path, label;
    bool locked = false;
  };
  struct Item {
    std::string path, collection;
    Attributes attributes;
    std::string secret;
    bool kept_from_us = false;  // access not yet confirmed for this program
    ItemTimes times;            // each write is a second after the one before
  };

  std::vector<Collection> collections = {{"/c/login", "Login", false}};
  std::string default_collection = "/c/login";
  std::vector<Item> items;
  bool search_skips_locked = false;  // a search leaves out locked keyrings' items
  bool hides_locked_attributes = false;
  bool confirm_removal = false;
  bool prompts_for_changes = false;  // KeePassXC's: answered by itself unless it asks a person
  Answer answer = Answer::kAccept;
  // The calls that wait until they are cancelled: a name, or "name#N" for
  // its Nth call and those after it.
  std::vector<std::string> hang_in;
  // The calls that fail, as a provider that went away: named as in hang_in.
  std::vector<std::string> fail_in;
  // CreateItem and DeleteItem do their work before they wait: a provider
  // that did it and then stopped answering.
  bool hang_after_work = false;
  // A key-mismatched write's garbage has a valid padding (see kKeyMismatch).
  bool padding_valid = true;
  std::string provider = "gnome-keyring-daemon";
  // Some answer "/" (no path) for the item a CreateItem wrote.
  bool names_written_items = true;
  // How each new session behaves, in the order they are opened; the ones
  // after these work.
  std::vector<SessionFault> sessions;
  std::vector<std::string> on_path = {"seahorse"};
  // The turns that another run holds: taking one waits out its limit.
  std::vector<std::string> turns_held_elsewhere;
  // The turns taken ("take NAME") and given back ("give NAME"), in order.
  std::vector<std::string> turns;

  std::vector<std::string> calls;  // the calls made, by name
  // Called as each call is entered, with its name: another program's work
  // between two calls (a test's hook).
  std::function<void(const std::string&)> between_calls;
  std::vector<std::string> started;
  std::vector<std::string> dismissed;
  int next_item = 0;

  void Add(const std::string& collection, Attributes attributes, std::string secret,
           bool kept_from_us = false) {
    ++clock_;
    items.push_back({collection + "/" + std::to_string(next_item++),
                     collection,
                     std::move(attributes),
                     std::move(secret),
                     kept_from_us,
                     {clock_, clock_}});
  }
  std::vector<std::string> Secrets() const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const Item& i : items) out.push_back(i.attributes.at("service") + "=" + i.secret);
    return out;
  }

  void Begin() override {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
  }
  void Cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_.notify_all();
  }

  Status Connect() override { return Enter("Connect"); }

  Status OpenSession() override {
    if (session_) return {};
    if (auto ok = Enter("OpenSession"); !ok) return Fail(ok.error());
    const std::size_t n = opened_++;
    const SessionFault fault = n < sessions.size() ? sessions[n] : SessionFault::kNone;
    if (fault == SessionFault::kOpenFails) {
      return Fail(backend::DbusError("org.freedesktop.DBus.Error.Failed",
                                     "Client public key size is invalid",
                                     backend::DbusExchange::kOpenSession));
    }
    session_ = fault;
    session_path_ = "/session/" + std::to_string(n);
    return {};
  }
  void CloseSession() override { session_.reset(); }

  // A locked keyring lists no items, as GNOME Keyring's.
  Result<std::vector<CollectionState>> Collections(bool with_items) override {
    if (auto ok = Enter("Collections"); !ok) return Fail(ok.error());
    std::vector<CollectionState> out;
    out.reserve(collections.size());
    for (const Collection& c : collections) {
      CollectionState& state = out.emplace_back(CollectionState{c.path, c.label, c.locked, {}});
      if (!with_items || c.locked) continue;
      for (const Item& i : items) {
        if (i.collection == c.path) state.items.push_back(i.path);
      }
    }
    return out;
  }

  Result<std::string> DefaultCollection() override {
    if (auto ok = Enter("DefaultCollection"); !ok) return Fail(ok.error());
    return default_collection;
  }

  Result<SearchResult> Search(const Attributes& wanted) override {
    if (auto ok = Enter("Search"); !ok) return Fail(ok.error());
    // KeePassXC's "unlock before search" holds the answer until every
    // database is unlocked.
    const bool waits = backend::TraitsOf(provider).search_may_wait;
    if (waits && AnyLocked() && !Wait()) return Fail("cancelled");
    SearchResult found;
    for (const Item& i : items) {
      if (CollectionOf(i).locked && (waits || search_skips_locked)) {
        continue;  // unreadable
      }
      bool all = true;
      for (const auto& [name, value] : wanted) {
        const auto have = i.attributes.find(name);
        // Case-insensitive, as some providers match.
        all = all && have != i.attributes.end() && Lower(have->second) == Lower(value);
      }
      if (all) (LockedForUs(i) ? found.locked : found.unlocked).push_back(i.path);
    }
    return found;
  }

  // An item gone since it was named is left out; a request for its secret
  // fails, as KWallet's does.
  Result<std::vector<ItemState>> Items(const backend::ItemsQuery& query) override {
    if (auto ok = Enter("Items"); !ok) return Fail(ok.error());
    if (!query.secrets_of.empty()) {
      if (auto ok = InSession(); !ok) return Fail(ok.error());
    }
    std::vector<ItemState> out;
    for (const std::string& path : query.paths) {
      Item* i = Find(path);
      const bool secret = std::find(query.secrets_of.begin(), query.secrets_of.end(), path) !=
                          query.secrets_of.end();
      if (i == nullptr && secret) return Fail(Gone("Can't find item at path " + path));
      if (i == nullptr) continue;
      ItemState& state = out.emplace_back();
      state.path = path;
      state.locked = query.locked ? std::find(query.locked->begin(), query.locked->end(), path) !=
                                        query.locked->end()
                                  : LockedForUs(*i);
      if (query.attributes && (!state.locked || !hides_locked_attributes)) {
        state.attributes = i->attributes;
      }
      if (secret) {
        if (LockedForUs(*i)) return Fail("Cannot get secret of a locked object");
        if (session_ != SessionFault::kKeyMismatch) {  // InSession: there is one
          state.secret = std::make_unique<StringSecret>(i->secret);
        }
      }
    }
    return out;
  }

  Result<std::vector<Attributes>> ItemAttributes(std::span<const std::string> paths) override {
    if (auto ok = Enter("ItemAttributes"); !ok) return Fail(ok.error());
    std::vector<Attributes> out;
    for (const std::string& path : paths) {
      if (Item* i = Find(path)) out.push_back(i->attributes);
    }
    return out;
  }

  Result<std::vector<ItemTimes>> Times(std::span<const std::string> paths) override {
    if (auto ok = Enter("Times"); !ok) return Fail(ok.error());
    std::vector<ItemTimes> out;
    for (const std::string& path : paths) {
      const Item* i = Find(path);
      out.push_back(i != nullptr ? i->times : ItemTimes{});  // gone: says nothing
    }
    return out;
  }

  Result<Change> Unlock(std::span<const std::string> paths) override {
    if (auto ok = Enter("Unlock"); !ok) return Fail(ok.error());
    return Change{{}, NewPrompt({true, 0, {paths.begin(), paths.end()}, {}, {}})};
  }

  Status ShowPrompt(const std::string& prompt) override {
    if (auto ok = Enter("ShowPrompt"); !ok) return Fail(ok.error());
    shown_ = prompt;
    return {};
  }

  // A prompt that needs a person stays pending through the program's first
  // short look at a change's prompt: no one answers that fast.
  Result<PromptAnswer> WaitPrompt(std::chrono::milliseconds limit) override {
    if (auto ok = Enter("WaitPrompt"); !ok) return Fail(ok.error());
    Pending& p = prompts_.at(shown_);
    if (p.needs_person && p.quiet_waits > 0) {
      --p.quiet_waits;
      return PromptAnswer{};
    }
    if (p.needs_person && answer == Answer::kNone) {
      if (!Wait(limit)) return Fail("cancelled");
      return PromptAnswer{};
    }
    if (p.needs_person && answer == Answer::kDismiss) {
      return PromptAnswer{PromptAnswer::kDismissed, {}};
    }
    for (const std::string& path : p.unlock) {
      for (Collection& c : collections) {
        if (c.path == path) c.locked = false;
      }
      if (Item* i = Find(path)) i->kept_from_us = false;
    }
    if (!p.remove.empty()) Erase(p.remove);
    return PromptAnswer{PromptAnswer::kAccepted, p.paths};
  }

  void Dismiss(const std::string& prompt) override {
    calls.push_back("Dismiss");
    dismissed.push_back(prompt);
  }

  Result<Change> CreateItem(const std::string& collection, const Attributes& attributes,
                            const std::string& label, std::string_view secret,
                            backend::Placement placement) override {
    const bool after = hang_after_work;
    if (auto ok = Enter("CreateItem", !after); !ok) return Fail(ok.error());
    if (!session_) return Fail("no session is open");
    if (*session_ == SessionFault::kLost) return Fail(Lost());
    labels.push_back(label);
    if (*session_ == SessionFault::kLostMidWrite) {
      Write(collection, attributes, "", placement);
      return Fail(Lost());
    }
    if (*session_ == SessionFault::kKeyMismatch && !padding_valid) {
      return Fail(Error::Make<ErrSessionFailed>("the secret could not be decrypted"));
    }
    Change written =
        Write(collection, attributes,
              *session_ == SessionFault::kKeyMismatch ? "\x8f\x03garbled" : secret, placement);
    if (after && Hangs("CreateItem") && !Wait()) return Fail("cancelled");
    if (*session_ == SessionFault::kLostAfterWrite) return Fail(Lost());
    if (!names_written_items) written.path.clear();
    return written;
  }

  Result<std::string> DeleteItem(const std::string& path) override {
    const bool after = hang_after_work;
    if (auto ok = Enter("DeleteItem", !after); !ok) return Fail(ok.error());
    if (Find(path) == nullptr) return Fail(Gone("No such object path '" + path + "'"));
    if (confirm_removal || prompts_for_changes)
      return NewPrompt({confirm_removal, 1, {}, path, {}});
    Erase(path);
    if (after && Hangs("DeleteItem") && !Wait()) return Fail("cancelled");
    return std::string();
  }

  Result<bool> TakeTurn(const std::string& name, std::chrono::milliseconds limit) override {
    if (auto ok = Enter("TakeTurn"); !ok) return Fail(ok.error());
    if (std::find(turns_held_elsewhere.begin(), turns_held_elsewhere.end(), name) !=
        turns_held_elsewhere.end()) {
      if (!Wait(limit)) return Fail("the wait was cancelled");
      return false;
    }
    turns.push_back("take " + name);
    return true;
  }
  void GiveTurn(const std::string& name) override {
    calls.push_back("GiveTurn");
    turns.push_back("give " + name);
  }

  std::string Provider() override { return provider; }

  Result<bool> StartProgram(const std::string& program) override {
    if (std::find(on_path.begin(), on_path.end(), program) == on_path.end()) return false;
    started.push_back(program);
    return true;
  }

  std::vector<std::string> labels;

 private:
  // Adds an item beside any with the same attributes, or writes in place of
  // one.
  Change Write(const std::string& collection, const Attributes& attributes, std::string_view secret,
               backend::Placement placement) {
    for (Item& i : items) {
      if (placement == backend::Placement::kInPlace && i.collection == collection &&
          i.attributes == attributes) {
        i.secret = secret;
        i.times.modified = ++clock_;
        return Change{i.path, {}};
      }
    }
    Add(collection, attributes, std::string(secret));
    if (prompts_for_changes) return Change{{}, NewPrompt({false, 0, {}, {}, {items.back().path}})};
    return Change{items.back().path, {}};
  }

  // What a provider says of an object no longer there.
  static Error Gone(const std::string& text) {
    return backend::DbusError("org.freedesktop.DBus.Error.UnknownObject", text);
  }
  Error Lost() const {
    return backend::DbusError("org.freedesktop.DBus.Error.Failed",
                              "Can't find session " + session_path_);
  }
  // Secrets travel only in a session that works.
  Status InSession() const {
    if (!session_) return Fail("no session is open");
    if (*session_ == SessionFault::kLost || *session_ == SessionFault::kLostAfterWrite ||
        *session_ == SessionFault::kLostMidWrite) {
      return Fail(Lost());
    }
    return {};
  }

  // Records the call; hangs it until cancelled if asked to (and `now`).
  Status Enter(const std::string& name, bool now = true) {
    calls.push_back(name);
    if (between_calls) between_calls(name);
    if (Listed(fail_in, name)) {
      return Fail("Message recipient disconnected from message bus without replying");
    }
    if (now && Hangs(name) && !Wait()) return Fail("cancelled");
    return {};
  }
  // Whether the call that was just recorded hangs.
  bool Hangs(const std::string& name) const { return Listed(hang_in, name); }
  // Whether the call that was just recorded is in `list` ("name" or
  // "name#N").
  bool Listed(const std::vector<std::string>& list, const std::string& name) const {
    const auto made = std::count(calls.begin(), calls.end(), name);
    return std::any_of(list.begin(), list.end(), [&](const std::string& h) {
      const std::size_t mark = h.find('#');
      if (h.substr(0, mark) != name) return false;
      return mark == std::string::npos || made >= std::stoi(h.substr(mark + 1));
    });
  }
  // Waits until the operation is cancelled (false), or for `limit` (true).
  bool Wait(std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, limit, [this] { return cancelled_; });
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  const Collection& CollectionOf(const Item& i) const {
    for (const Collection& c : collections) {
      if (c.path == i.collection) return c;
    }
    return collections.front();
  }
  bool AnyLocked() const {
    return std::any_of(collections.begin(), collections.end(),
                       [](const Collection& c) { return c.locked; });
  }
  bool LockedForUs(const Item& i) const { return CollectionOf(i).locked || i.kept_from_us; }
  Item* Find(const std::string& path) {
    for (Item& i : items) {
      if (i.path == path) return &i;
    }
    return nullptr;
  }
  void Erase(const std::string& path) {
    std::erase_if(items, [&](const Item& i) { return i.path == path; });
  }

  // What a prompt does once accepted.
  struct Pending {
    bool needs_person;
    int quiet_waits;
    std::vector<std::string> unlock;
    std::string remove;
    std::vector<std::string> paths;  // the answer's
  };
  std::string NewPrompt(Pending p) {
    const std::string path = "/prompt/" + std::to_string(prompts_.size());
    prompts_.emplace(path, std::move(p));
    return path;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
  std::map<std::string, Pending> prompts_;
  std::string shown_;
  std::optional<SessionFault> session_;  // the open one's fault
  std::string session_path_;
  std::size_t opened_ = 0;
  std::uint64_t clock_ = 1'700'000'000;  // seconds: each write one later
};

}  // namespace quorvel::fakes

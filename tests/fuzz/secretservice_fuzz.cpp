// Runs the program's commands on the Secret Service backend, over a provider
// whose keyrings, lock states, items, attributes and secrets come from the
// input, and whose every reply is the input's choice among those a real
// provider may give: any order, duplicates, loose searches, hidden
// attributes, secrets not sent, prompts or none, a person who accepts,
// dismisses or does not answer, errors before or after the work is done. The
// provider never lies about what it did, so that what the program says it did
// can be checked against the provider's store.
//
// Input: a command byte, a flags byte, the service, account, password and
// answer fields, the keyrings (a count, then a lock byte and a label each),
// the default keyring's choice, the items (a count, then per item a byte for
// its keyring, attribute count and access, its attributes (a byte for the
// name and the value's kind, then fields as needed) and its secret); the rest is one
// byte per call to the provider, 1-7 choosing an unusual reply, all else the
// usual one.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "backend/secretservice.h"
#include "base/quote.h"
#include "base/text.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "fakes/fake_io.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/store_run.h"

namespace {

using namespace quorvel;
using backend::Change;
using backend::CollectionState;
using backend::ItemState;
using backend::PromptAnswer;
using backend::SearchResult;
using quorvel::fuzz::Check;
using Attributes = std::map<std::string, std::string>;

enum Flags : unsigned {
  kYes = 0x01,          // set is given --yes
  kAnswerMask = 0x06,   // the answer: 0 "y", 1 "no", 2 end of input, 3 a field
  kPerson = 0x08,       // someone is there to answer the provider's dialogs
  kKeePassXC = 0x10,    // the provider is KeePassXC
  kHidesLocked = 0x20,  // the provider hides a locked item's attributes
  kNoProgram = 0x40,    // the provider's window program is not on PATH
};

// What D-Bus can carry as a string: valid UTF-8 without NUL.
std::string DbusText(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const text::Rune r = text::DecodeRune(s);
    if (r.valid && r.cp != 0) out.append(s.substr(0, r.size));
    s.remove_prefix(r.size);
  }
  return out;
}

class Secret final : public backend::SecretBytes {
 public:
  explicit Secret(std::string s) : s_(std::move(s)) {}
  std::string_view Bytes() const override { return s_; }

 private:
  std::string s_;
};

struct Item {
  std::string path, collection;
  Attributes attributes;
  std::string secret;
  bool kept_from_us = false;  // access not yet confirmed for this program
  std::uint64_t written = 0;  // when it was last written: a later write is a larger number
  bool in_place = false;      // a write asked to go in place of one alike
};

std::string ServiceOf(const Attributes& a) {
  const auto it = a.find("service");
  return it == a.end() ? std::string() : it->second;
}

// What an accepted prompt does.
struct Pending {
  std::vector<std::string> unlock;
  std::optional<Item> create;
  std::string remove;
};

// The provider. Each call takes one reply byte: 0 and 8-255 the usual reply,
// 1 an error before any work, the others the call's own variants.
class FuzzApi final : public backend::SecretServiceApi {
 public:
  std::vector<CollectionState> collections;
  std::string default_collection;
  std::vector<Item> items;
  bool hides_locked = false;
  bool keepassxc = false;
  bool program_missing = false;
  fuzz::InputReader* replies = nullptr;

  // What was sent: each item's attributes with its secret if one went too.
  std::vector<std::pair<Attributes, std::optional<std::string>>> sent_items;
  std::vector<Attributes> sent_attributes;  // by ItemAttributes
  // The calls that took a reply byte, in order: what the seeds' replies
  // are placed by.
  std::vector<std::string> calls;

  void Reset(fuzz::InputReader& input) {
    collections.clear();
    default_collection.clear();
    items.clear();
    sent_items.clear();
    sent_attributes.clear();
    calls.clear();
    prompts_.clear();
    shown_.clear();
    next_ = 0;
    clock_ = 1000;
    replies = &input;
  }

  std::string NewItemPath() { return "/i/" + std::to_string(next_++); }

  void Begin() override {}
  void Cancel() override {}

  Status Connect() override {
    if (Next() == 1) return Fail("Could not connect: No such file or directory");
    return {};
  }

  // A session that fails as KWallet's now and then do; the backend tries a
  // new one once.
  Status OpenSession() override {
    if (Next() == 1) {
      return Fail(backend::DbusError("org.freedesktop.DBus.Error.Failed",
                                     "Client public key size is invalid",
                                     backend::DbusExchange::kOpenSession));
    }
    return {};
  }
  void CloseSession() override {}

  // 2: in the other order; 3: an item listed that is gone by the time it
  // is read.
  Result<std::vector<CollectionState>> Collections(bool with_items) override {
    const int r = Next();
    if (r == 1) return Fail("Collections failed");
    std::vector<CollectionState> out = collections;
    for (CollectionState& c : out) {
      if (!with_items || c.locked) continue;
      for (const Item& i : items) {
        if (i.collection == c.path) c.items.push_back(i.path);
      }
      if (r == 2) std::reverse(c.items.begin(), c.items.end());
      if (r == 3) c.items.emplace_back("/i/gone");
    }
    if (r == 2) std::reverse(out.begin(), out.end());
    return out;
  }

  Result<std::string> DefaultCollection() override {
    switch (Next()) {
      case 1:
        return Fail("The name is not activatable");
      case 2:
        return std::string();
      default:
        return default_collection;
    }
  }

  Result<SearchResult> Search(const Attributes& wanted) override {
    const int r = Next();
    if (r == 1) return Fail("Search failed");
    SearchResult found;
    for (const Item& i : items) {
      bool all = true;
      for (const auto& [name, value] : wanted) {
        const auto have = i.attributes.find(name);
        if (r == 3) {
          all = true;  // a provider that ignores what it is asked
        } else if (r == 4) {
          all = all && have != i.attributes.end() && Lower(have->second) == Lower(value);
        } else {
          all = all && have != i.attributes.end() && have->second == value;
        }
      }
      if (!all) continue;
      if (r == 5 && CollectionLocked(i)) continue;  // locked keyrings searched not at all
      (LockedForUs(i) ? found.locked : found.unlocked).push_back(i.path);
    }
    if (r == 2) {
      std::reverse(found.unlocked.begin(), found.unlocked.end());
      std::reverse(found.locked.begin(), found.locked.end());
    }
    if (r == 6) {  // each twice
      found.unlocked.insert(found.unlocked.end(), found.unlocked.begin(), found.unlocked.end());
      found.locked.insert(found.locked.end(), found.locked.begin(), found.locked.end());
    }
    if (r == 7) found.unlocked.emplace_back("/i/gone");  // removed since
    return found;
  }

  // 2: no secrets sent; 3: secrets of items not asked for sent too. An item
  // gone is left out, or fails a request for its secret (KWallet's text).
  Result<std::vector<ItemState>> Items(const backend::ItemsQuery& query) override {
    const int r = Next();
    if (r == 1) return Fail("Items failed");
    const auto& secrets_of = query.secrets_of;
    std::vector<ItemState> out;
    for (const std::string& path : query.paths) {
      const Item* i = FindItem(path);
      const bool asked = std::find(secrets_of.begin(), secrets_of.end(), path) != secrets_of.end();
      if (i == nullptr && asked) {
        return Fail(backend::DbusError("org.freedesktop.DBus.Error.InvalidArgs",
                                       "Can't find item at path " + path));
      }
      if (i == nullptr) continue;
      ItemState& state = out.emplace_back();
      state.path = path;
      state.locked = query.locked ? std::find(query.locked->begin(), query.locked->end(), path) !=
                                        query.locked->end()
                                  : LockedForUs(*i);
      if (query.attributes && (!state.locked || !hides_locked)) state.attributes = i->attributes;
      // The secrets come in one map by path: a provider may leave out any,
      // and may add those of other unlocked items asked about.
      const bool sent = !LockedForUs(*i) && !secrets_of.empty() && r != 2 && (asked || r == 3);
      if (sent) state.secret = std::make_unique<Secret>(i->secret);
      sent_items.emplace_back(state.attributes,
                              sent ? std::optional<std::string>(i->secret) : std::nullopt);
    }
    return out;
  }

  Result<std::vector<Attributes>> ItemAttributes(std::span<const std::string> paths) override {
    const int r = Next();
    if (r == 1) return Fail("ItemAttributes failed");
    std::vector<Attributes> out;
    for (const std::string& path : paths) {
      const Item* i = FindItem(path);
      if (i == nullptr) continue;  // gone since it was listed
      out.push_back(LockedForUs(*i) && hides_locked ? Attributes{} : i->attributes);
    }
    sent_attributes.insert(sent_attributes.end(), out.begin(), out.end());
    return out;
  }

  // 2: times not kept (all 0); 3: the order of writing reversed.
  Result<std::vector<backend::ItemTimes>> Times(std::span<const std::string> paths) override {
    const int r = Next();
    if (r == 1) return Fail("Get failed");
    std::vector<backend::ItemTimes> out;
    for (const std::string& path : paths) {
      const Item* i = FindItem(path);
      if (i == nullptr) {  // gone: says nothing of its times
        out.emplace_back();
        continue;
      }
      const std::uint64_t at = r == 2 ? 0 : r == 3 ? 1'000'000 - i->written : i->written;
      out.push_back({.modified = at, .created = at});
    }
    return out;
  }

  Result<Change> Unlock(std::span<const std::string> paths) override {
    const int r = Next();
    if (r == 1) return Fail("Unlock failed");
    Pending p{{paths.begin(), paths.end()}, std::nullopt, {}};
    if (r == 2) {  // done at once
      Do(p);
      return Change{};
    }
    return Change{{}, NewPrompt(std::move(p))};
  }

  Status ShowPrompt(const std::string& prompt) override {
    if (Next() == 1 || !prompts_.contains(prompt)) return Fail("No such object");
    shown_ = prompt;
    return {};
  }

  // 2: no answer yet; 3: dismissed; 4: accepted without naming what it made.
  Result<PromptAnswer> WaitPrompt(std::chrono::milliseconds) override {
    const int r = Next();
    const auto it = prompts_.find(shown_);
    if (r == 1 || it == prompts_.end()) return Fail("the wait was cancelled");
    if (r == 2) return PromptAnswer{};
    Pending p = std::move(it->second);
    prompts_.erase(it);
    if (r == 3) return PromptAnswer{PromptAnswer::kDismissed, {}};
    std::vector<std::string> made = Do(p);
    if (r == 4) made.clear();
    return PromptAnswer{PromptAnswer::kAccepted, std::move(made)};
  }

  void Dismiss(const std::string& prompt) override { prompts_.erase(prompt); }

  // 2: waits for a prompt; 3: done, and a prompt anyway (answered by the
  // provider itself or a person); 4: done, but the reply is lost.
  Result<Change> CreateItem(const std::string& collection, const Attributes& attributes,
                            const std::string& label, std::string_view secret,
                            backend::Placement placement) override {
    const int r = Next();
    Check(!label.empty(), "a new item has a label");
    if (r == 1) return Fail("CreateItem failed");
    const CollectionState* c = FindCollection(collection);
    if (c == nullptr) return Fail("No such object path '" + collection + "'");
    if (c->locked) return Fail("Cannot create an item in a locked collection");
    Item item{{}, collection, attributes, std::string(secret), false};
    item.in_place = placement == backend::Placement::kInPlace;
    if (r == 2) return Change{{}, NewPrompt({{}, std::move(item), {}})};
    const std::string path = Create(std::move(item));
    if (r == 3) return Change{{}, NewPrompt({})};
    if (r == 4) return Fail("Timeout was reached");
    return Change{path, {}};
  }

  // 2: waits for a prompt; 3: done, but the reply is lost.
  Result<std::string> DeleteItem(const std::string& path) override {
    const int r = Next();
    if (r == 1) return Fail("Delete failed");
    if (FindItem(path) == nullptr) {
      return Fail(backend::DbusError("org.freedesktop.DBus.Error.UnknownMethod",
                                     "Object does not exist at path \u201c" + path + "\u201d"));
    }
    if (r == 2) return NewPrompt({{}, std::nullopt, path});
    Erase(path);
    if (r == 3) return Fail("Timeout was reached");
    return std::string();
  }

  // No other run: a turn is the bus's, not the provider's, and takes no
  // reply byte, so that the seeds' replies stay where they were placed.
  Result<bool> TakeTurn(const std::string&, std::chrono::milliseconds) override { return true; }
  void GiveTurn(const std::string&) override {}

  std::string Provider() override { return keepassxc ? "keepassxc" : "gnome-keyring-daemon"; }

  Result<bool> StartProgram(const std::string&) override {
    if (Next() == 1) return Fail("fork failed");
    return !program_missing;
  }

 private:
  // The caller's reply byte; the call is recorded under its name.
  int Next(const char* call = __builtin_FUNCTION()) {
    calls.emplace_back(call);
    const std::uint8_t r = replies->Byte();
    return r <= 7 ? r : 0;
  }
  static std::string Lower(std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  }
  CollectionState* FindCollection(const std::string& path) {
    for (CollectionState& c : collections) {
      if (c.path == path) return &c;
    }
    return nullptr;
  }
  Item* FindItem(const std::string& path) {
    for (Item& i : items) {
      if (i.path == path) return &i;
    }
    return nullptr;
  }
  bool CollectionLocked(const Item& i) {
    const CollectionState* c = FindCollection(i.collection);
    return c != nullptr && c->locked;
  }
  bool LockedForUs(const Item& i) { return CollectionLocked(i) || i.kept_from_us; }
  void Erase(const std::string& path) {
    std::erase_if(items, [&](const Item& i) { return i.path == path; });
  }
  // Writes a new item, beside any with the same attributes, or in place of
  // one when asked.
  std::string Create(Item item) {
    for (Item& i : items) {
      if (item.in_place && i.collection == item.collection && i.attributes == item.attributes) {
        i.secret = item.secret;
        i.written = ++clock_;
        return i.path;
      }
    }
    item.path = NewItemPath();
    item.written = ++clock_;
    items.push_back(item);
    return item.path;
  }
  // Does what an accepted prompt does; the paths it made or unlocked.
  std::vector<std::string> Do(const Pending& p) {
    std::vector<std::string> paths;
    for (const std::string& path : p.unlock) {
      if (CollectionState* c = FindCollection(path)) c->locked = false;
      if (Item* i = FindItem(path)) i->kept_from_us = false;
      paths.push_back(path);
    }
    if (p.create) paths.push_back(Create(*p.create));
    if (!p.remove.empty()) Erase(p.remove);
    return paths;
  }
  std::string NewPrompt(Pending p) {
    const std::string path = "/prompt/" + std::to_string(next_prompt_++);
    prompts_.emplace(path, std::move(p));
    return path;
  }

  int next_ = 0;
  int next_prompt_ = 0;
  std::uint64_t clock_ = 1000;
  std::map<std::string, Pending> prompts_;
  std::string shown_;
};

FuzzApi api;
platform::StringWriter notices;
// One backend for each kind of run, kept: each starts a thread.
std::unique_ptr<backend::SecretService> alone, attended;

// The kept backend, lent to the command tree for one run.
class Lent final : public backend::Backend {
 public:
  explicit Lent(backend::Backend& b) : b_(b) {}
  Result<backend::Added> Add(const std::string& s, const std::string& a,
                             const std::string& p) override {
    return b_.Add(s, a, p);
  }
  Status Delete(const std::string& s) override { return b_.Delete(s); }
  Status Edit() override { return b_.Edit(); }
  Result<std::string> GetPassword(const std::string& s) override { return b_.GetPassword(s); }
  Result<std::string> GetUsername(const std::string& s) override { return b_.GetUsername(s); }
  Status IsAvailable() override { return b_.IsAvailable(); }
  Result<std::vector<std::string>> List() override { return b_.List(); }

 private:
  backend::Backend& b_;
};

backend::Backend* current = nullptr;

using fuzz::Command;
using fuzz::Run;

// An attribute: a name of those the program reads, or the input's own, and
// a value that is the run's service (or its upper-case form) or the input's.
void ReadAttribute(fuzz::InputReader& in, const Run& run, Attributes& a) {
  static constexpr const char* kNames[] = {"service", "username", "xdg:schema", "Service"};
  const std::uint8_t pick = in.Byte();
  const std::string name = (pick & 0x07) % 5 < 4 ? kNames[(pick & 0x07) % 5] : DbusText(in.Field());
  std::string value;
  switch ((pick >> 3) & 0x03) {
    case 0:
      value = run.service;
      break;
    case 1:
      value = run.service;
      for (char& c : value) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      break;
    default:
      value = in.Field();
      break;
  }
  a.emplace(name, DbusText(value));
}

Run ReadRun(fuzz::InputReader& in) {
  Run run;
  run.command = static_cast<Command>(in.Byte() % 7);
  run.flags = in.Byte();
  // Linux command-line words: any bytes but NUL.
  run.service = fuzz::Word(in.Field());
  run.account = fuzz::Word(in.Field());
  run.password = fuzz::Word(in.Field());
  switch ((run.flags & kAnswerMask) >> 1) {
    case 0:
      run.stdin_text = "y\n";
      break;
    case 1:
      run.stdin_text = "no\n";
      break;
    case 2:
      break;
    default:
      run.stdin_text = in.Field();
      break;
  }
  api.hides_locked = (run.flags & kHidesLocked) != 0;
  api.keepassxc = (run.flags & kKeePassXC) != 0;
  api.program_missing = (run.flags & kNoProgram) != 0;

  const std::size_t keyrings = in.Byte() % 4;
  for (std::size_t i = 0; i < keyrings; ++i) {
    const bool locked = (in.Byte() & 1) != 0;
    api.collections.push_back({.path = "/c/" + std::to_string(i),
                               .label = DbusText(in.Field()),
                               .locked = locked,
                               .items = {}});
  }
  const std::size_t pick = in.Byte() % (keyrings + 2);
  api.default_collection = pick < keyrings    ? api.collections[pick].path
                           : pick == keyrings ? std::string()
                                              : "/c/gone";
  const std::size_t count = in.Byte() % 9;
  for (std::size_t n = 0; n < count && keyrings > 0; ++n) {
    const std::uint8_t shape = in.Byte();
    Item item;
    item.path = api.NewItemPath();
    item.collection = api.collections[(shape & 0x03) % keyrings].path;
    item.kept_from_us = (shape & 0x80) != 0;
    const std::size_t attributes = ((shape >> 2) & 0x07) % 5;
    for (std::size_t i = 0; i < attributes; ++i) ReadAttribute(in, run, item.attributes);
    item.secret = in.Field();
    item.written = n + 1;  // in the input's order, before any of the run's
    api.items.push_back(std::move(item));
  }

  fuzz::SetCommandLine(run, (run.flags & kYes) != 0);
  return run;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The service's items as (username, secret) pairs.
std::multiset<std::pair<std::string, std::string>> CredentialsOf(const std::vector<Item>& items,
                                                                 const std::string& service) {
  std::multiset<std::pair<std::string, std::string>> out;
  for (const Item& i : items) {
    if (!i.attributes.contains("service") || ServiceOf(i.attributes) != service) continue;
    const auto user = i.attributes.find("username");
    out.emplace(user == i.attributes.end() ? std::string() : user->second, i.secret);
  }
  return out;
}

// The items as stored: what a change may touch, locks aside.
std::vector<std::tuple<std::string, Attributes, std::string>> Contents(
    const std::vector<Item>& items) {
  std::vector<std::tuple<std::string, Attributes, std::string>> out;
  out.reserve(items.size());
  for (const Item& i : items) out.emplace_back(i.path, i.attributes, i.secret);
  return out;
}

// The run in words, shown when a property fails, for the one who replays it.
std::string shown;
bool show = false;

void Expect(bool ok, const char* what) {
  if (!ok) std::fputs(shown.c_str(), stderr);
  Check(ok, what);
}

std::string Describe(const Run& run, int status, const std::string& out, const std::string& err) {
  std::string line = "args:";
  for (const std::string& arg : run.args) line += " " + text::Quote(arg);
  line += "\nstdin: " + text::Quote(run.stdin_text) + "\nstatus: " + std::to_string(status) +
          "\nstdout: " + text::Quote(out) + "\nstderr: " + text::Quote(err) + "\ncalls:";
  for (const std::string& call : api.calls) line += " " + call;
  return line + "\n";
}

void CheckRun(const Run& run, const std::vector<Item>& before, int status, const std::string& out,
              const std::string& err) {
  const std::string& s = run.service;
  Expect(status == 0 || status == 1, "the exit status is 0 or 1");
  Expect(status == 0 || !err.empty(), "a failure says why on standard error");
  Expect(status == 0 || out.empty(), "a failure prints nothing on standard output");

  // Only the service's own items are ever removed.
  for (const Item& i : before) {
    const bool kept = std::any_of(api.items.begin(), api.items.end(),
                                  [&](const Item& a) { return a.path == i.path; });
    Expect(kept || (i.attributes.contains("service") && ServiceOf(i.attributes) == s),
           "only items whose service matches exactly are removed");
  }
  const bool changes = run.command == Command::kDelete || run.command == Command::kSetTwo ||
                       run.command == Command::kSetThree;
  if (!changes) Expect(Contents(api.items) == Contents(before), "only set and delete change items");

  const bool lookup = run.command == Command::kLogin || run.command == Command::kPassword;
  if (lookup && status == 0) {
    bool found = false;
    for (const auto& [attributes, secret] : api.sent_items) {
      if (!attributes.contains("service") || ServiceOf(attributes) != s) continue;
      if (run.command == Command::kPassword) {
        found = found || (secret && *secret == out);
      } else {
        const auto user = attributes.find("username");
        found = found || out == (user == attributes.end() ? std::string() : user->second);
      }
    }
    Expect(found, "a lookup prints only a field of an item whose service matches exactly");
  }
  if (lookup || run.command == Command::kDelete) {
    if (err == "*** did not find credentials for '" + s + "'\n") {
      Expect(CredentialsOf(api.items, s).empty(), "not found only when the service has no item");
    }
  }
  switch (run.command) {
    case Command::kList:
      if (status == 0) {
        std::set<std::string> names;  // byte-wise order, each once
        for (const Attributes& a : api.sent_attributes) {
          if (!ServiceOf(a).empty()) names.insert(ServiceOf(a));
        }
        std::string want;
        for (const std::string& name : names) want += name + "\n";
        Expect(out == want, "list prints each service once, byte-sorted");
      }
      break;
    case Command::kDelete:
      Expect(out.empty(), "delete prints nothing on standard output");
      if (status == 0) {
        Expect(CredentialsOf(api.items, s).empty(), "delete succeeds only when no item is left");
      }
      break;
    case Command::kSetTwo:
    case Command::kSetThree: {
      Expect(out.empty(), "set prints nothing on standard output");
      const bool stored =
          status == 0 && err.ends_with("stored '" + s + "' (account: " + run.account + ")\n");
      const auto now = CredentialsOf(api.items, s);
      const std::pair<std::string, std::string> written(run.account, run.password);
      if (stored) {
        // The older items are removed after the new one is written; when
        // that fails, they stay beside it, and the warning says so.
        const bool all_removed = !Contains(err, "warning: could not remove old credential: ");
        Expect(now.contains(written) && (!all_removed || now.size() == 1),
               "set reports stored only when the service holds the new credential, and no other "
               "unless it warns");
      } else if (status == 0 ||
                 err.starts_with("Error: could not determine whether a credential for '" + s +
                                 "' already exists")) {
        Expect(Contents(api.items) == Contents(before),
               "a declined or refused set changes nothing");
      }
      if (status != 0) {
        // Nothing is removed before the new credential is written.
        const auto old = CredentialsOf(before, s);
        Expect(now.contains(written) ||
                   std::all_of(old.begin(), old.end(),
                               [&](const auto& c) { return now.count(c) >= old.count(c); }),
               "a failed set leaves the old credentials, or the new one");
      }
      break;
    }
    case Command::kLogin:
    case Command::kPassword:
    case Command::kEdit:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  show = std::getenv("QUORVEL_FUZZ_SHOW") != nullptr;
  // Time limits that never run out here: the provider answers at once.
  alone = std::make_unique<backend::SecretService>(api, backend::Interaction{false, &notices});
  attended = std::make_unique<backend::SecretService>(api, backend::Interaction{true, &notices});
  cmd::backendSelector = [](platform::Io&) -> Result<std::unique_ptr<backend::Backend>> {
    return std::make_unique<Lent>(*current);
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  api.Reset(in);
  notices.Clear();
  const Run run = ReadRun(in);
  const std::vector<Item> before = api.items;
  current = (run.flags & kPerson) != 0 ? attended.get() : alone.get();

  static cmd::Commands tree;
  platform::FakeIo fake;
  fake.in.SetInput(run.stdin_text);
  const int status = cli::Execute(tree.rootCmd, run.args, fake.io);
  cmd::b.reset();
  shown = Describe(run, status, fake.out.text(), fake.err.text());
  // Replaying an input with QUORVEL_FUZZ_SHOW set shows the run.
  if (show) std::fputs(shown.c_str(), stderr);
  CheckRun(run, before, status, fake.out.text(), fake.err.text());
  return 0;
}

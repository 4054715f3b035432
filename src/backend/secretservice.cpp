// The rules of the Secret Service backend, over SecretServiceApi: which items
// answer, what a lock means, when a person is asked, and how long anything
// may take. The D-Bus calls themselves are in secretservice_dbus_linux.cpp.
#include "backend/secretservice.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

#include "backend/secretservice_messages.h"
#include "backend/secretservice_providers.h"
#include "backend/watchdog.h"
#include "base/text.h"

namespace quorvel::backend {
namespace {

namespace msg = messages;

constexpr char kServiceAttribute[] = "service";
constexpr char kUsernameAttribute[] = "username";
// The schema name items we write carry, as libsecret's own clients do. Reads
// ignore it, so that items other tools stored under their schemas match too.
constexpr char kSchemaAttribute[] = "xdg:schema";
constexpr char kSchemaName[] = "quorvel.Credential";
// Our own write's number among the service's items: one more than the
// largest that the items it replaces carry. Read only to break a tie in
// "the newest", and only where present; never matched on.
constexpr char kSequenceAttribute[] = "quorvel:sequence";

// The context of every failure to reach the service.
constexpr char kUnavailable[] = "Secret Service unavailable";

// How long a prompt may take that the provider answers by itself.
constexpr std::chrono::milliseconds kUnattendedPrompt{2000};

// Arguments the service cannot carry: D-Bus strings are UTF-8 without NUL,
// and without encoded surrogates or code points above U+10FFFF.
bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const text::Rune r = text::DecodeRune(s);
    if (!r.valid || r.cp == 0) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

Status CheckText(const std::string& s, const char* what) {
  if (!ValidUtf8(s)) {
    return Fail(std::string("invalid argument: ") + what +
                " must be UTF-8 text without NUL characters");
  }
  return {};
}

Status CheckPassword(const std::string& s) {
  if (s.find('\0') != std::string::npos) {
    return Fail("invalid argument: the password must not contain NUL characters");
  }
  return {};
}

// A decimal number of at most 18 digits, without sign or blanks; 0 when
// `s` is none.
std::uint64_t SmallNumber(std::string_view s) {
  constexpr std::size_t kDigits = 18;
  if (s.empty() || s.size() > kDigits) return 0;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// One item whose `service` attribute is the service asked for.
struct Match {
  std::string username;
  std::string path;
  std::unique_ptr<SecretBytes> secret;  // when asked for
  std::map<std::string, std::string> attributes;
  ItemTimes times;  // when asked for
  // Our write's number (kSequenceAttribute); 0 for an item without one.
  std::uint64_t sequence = 0;
  // The number that ends the path plus one, where the provider numbers its
  // items (GNOME Keyring, KWallet) in the order it makes them; else 0.
  std::uint64_t number = 0;
};

Match MatchOf(ItemState& item) {
  Match m;
  const auto user = item.attributes.find(kUsernameAttribute);
  if (user != item.attributes.end()) m.username = user->second;
  const auto sequence = item.attributes.find(kSequenceAttribute);
  if (sequence != item.attributes.end()) m.sequence = SmallNumber(sequence->second);
  const std::size_t slash = item.path.rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view()
                                    : std::string_view(item.path).substr(slash + 1);
  if (const std::uint64_t n = SmallNumber(last); n > 0 || last == "0") m.number = n + 1;
  m.path = std::move(item.path);
  m.secret = std::move(item.secret);
  m.attributes = std::move(item.attributes);
  return m;
}

// The order in which items answer a read: the one written last first. The
// provider's times (in seconds) decide; within one second, our writes'
// numbers (a write's is larger than that of every item it found, so an item
// written earlier never wins; one without a number loses to one with), then
// the order in which the provider made them where it numbers them, then
// the byte-wise smallest account and path, so that every reader picks the
// same one.
bool AnswersFirst(const Match& a, const Match& b) {
  return std::tie(b.times.modified, b.times.created, b.sequence, b.number, a.username, a.path) <
         std::tie(a.times.modified, a.times.created, a.sequence, a.number, b.username, b.path);
}

// The number of a write that follows these items.
std::uint64_t NextSequence(const std::vector<Match>& items) {
  std::uint64_t largest = 0;
  for (const Match& m : items) largest = std::max(largest, m.sequence);
  constexpr std::uint64_t kLargest = 999'999'999'999'999'999;
  return largest < kLargest ? largest + 1 : kLargest;
}

using Attributes = std::map<std::string, std::string>;

// Whether `have` includes all these attributes, with these values.
bool HasAll(const Attributes& have, const Attributes& attributes) {
  return std::all_of(attributes.begin(), attributes.end(), [&](const auto& a) {
    const auto found = have.find(a.first);
    return found != have.end() && found->second == a.second;
  });
}

bool SessionFailed(const Error& e) { return e.Is<ErrSessionFailed>(); }

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// What a write stores, with which attributes, and, once the steps before the
// write have found them, where and in place of which items.
struct NewCredential {
  const std::string& service;
  const std::string& account;
  const std::string& password;
  Attributes attributes;
  std::string keyring;                // the default keyring's path
  std::vector<std::string> previous;  // the service's items before the write
  // The item of this write's first attempt, garbled, when the second was
  // written beside it: it goes with the older items.
  std::vector<std::string> attempts;
};

// What a search for a service's items must give of each.
enum class Need {
  kNames,   // its attributes: a locked item that shows them is read as it is
  kAccess,  // its removal too: a locked item is unlocked
  kSecret,  // its secret too
};

}  // namespace

std::string TurnName(std::string_view service) {
  // FNV-1a: the name must be a valid bus name whatever the service is, and
  // the same in every run. Two services that share one only take turns.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : service) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "quorvel.Turn.s";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return name;
}

// The turn to change one service's items, held from Hold until it goes.
class SecretService::Turn {
 public:
  explicit Turn(SecretServiceApi& api) : api_(api) {}
  ~Turn() {
    if (!name_.empty()) api_.GiveTurn(name_);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool Held() const { return !name_.empty(); }
  void Hold(std::string name) { name_ = std::move(name); }

 private:
  SecretServiceApi& api_;
  std::string name_;
};

// One operation of the backend: its time limit, and its steps.
// What a provider's prompt shows: always a dialog (an unlock), or perhaps
// nothing (a change, which some providers answer by themselves).
enum class PromptShows { kDialog, kPerhapsNothing };

class SecretService::Operation {
 public:
  explicit Operation(SecretService& s) : s_(s), api_(s.api_) {
    api_.Begin();
    Arm(s_.time_limit_);
  }
  ~Operation() { s_.watchdog_->Disarm(); }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // ---- Steps.

  // The connection; its failure is why the service cannot be used.
  Status Connect() {
    if (auto ok = api_.Connect(); !ok) return Fail(TimeoutOr(ok.error()));
    return {};
  }

  // Connected: where each operation on items starts.
  Status ConnectOrUnavailable() {
    if (auto ok = Connect(); !ok) return Fail(Error::WithCause(kUnavailable, ok.error()));
    return {};
  }

  // Every keyring (with its items when `with_items`), none of them locked
  // any more: a person unlocks them in the provider's dialog, or the
  // operation fails naming the first locked one. All of them, since a
  // locked one can hide the answer, and some providers make any search wait
  // until every keyring is unlocked.
  Result<std::vector<CollectionState>> UnlockedCollections(bool with_items) {
    auto collections = api_.Collections(with_items);
    if (!collections) return Fail(TimeoutOr(collections.error()));
    if (collections->empty()) return Fail(msg::kNoCollection);
    locks_checked_ = true;
    std::vector<std::string> locked;
    for (const CollectionState& c : *collections) {
      if (c.locked) locked.push_back(c.path);
    }
    if (locked.empty()) return collections;
    const msg::DialogTexts dialog = msg::UnlockKeyrings(*collections);
    if (!MayAsk()) return Fail(dialog.unanswerable);
    auto unlocked = api_.Unlock(locked);
    if (!unlocked) return Fail(TimeoutOr(unlocked.error()));
    if (!unlocked->prompt.empty()) {
      auto answered = AwaitPrompt(unlocked->prompt, PromptShows::kDialog, dialog);
      if (!answered) return Fail(answered.error());
    }
    unlocked_keyrings_ = true;
    // A keyring's items are listed once it is unlocked.
    if (with_items) return UnlockedCollections(true);
    for (CollectionState& c : *collections) c.locked = false;
    return collections;
  }

  // What a search for the service finds, read with the lock state the
  // search gave, with their secrets if `with_secrets`. An item removed
  // between the search and the read was not there, and one written since
  // may have taken its place: the search is made again, a few times at most.
  // An item that the search found unlocked and that shows no attributes is
  // being removed (KWallet answers so, without an error, until it is gone).
  Result<std::vector<ItemState>> SearchAndRead(const std::string& service, bool with_secrets) {
    constexpr int kSearches = 3;
    for (int search = 1;; ++search) {
      auto found = api_.Search({{kServiceAttribute, service}});
      if (!found) return Fail(TimeoutOr(found.error()));
      std::vector<std::string> paths = found->unlocked;
      paths.insert(paths.end(), found->locked.begin(), found->locked.end());
      if (paths.empty()) return std::vector<ItemState>{};
      const std::vector<std::string> no_secrets;
      const std::vector<std::string>& secrets_of = with_secrets ? found->unlocked : no_secrets;
      if (!secrets_of.empty()) {
        if (auto ok = Session(); !ok) return Fail(ok.error());
      }
      auto items = api_.Items({.paths = paths,
                               .secrets_of = secrets_of,
                               .attributes = true,
                               .locked = std::span<const std::string>(found->locked)});
      if (items) {
        std::erase_if(
            *items, [](const ItemState& item) { return !item.locked && item.attributes.empty(); });
      }
      // Some of them gone: one written since may have taken their place.
      if (items && (items->size() == paths.size() || search == kSearches)) return items;
      if (!items && (!items.error().Is<ErrGone>() || search == kSearches)) {
        return Fail(TimeoutOr(items.error()));
      }
    }
  }

  // The service's items, in the order of AnswersFirst without their times,
  // with what `need` asks of them. Items the provider keeps from this
  // program are unlocked through its dialog where `need` asks more than
  // attributes they show, or the operation fails. The keyrings' locks are
  // asked when the answer needs them (see the class).
  Result<std::vector<Match>> FindItems(const std::string& service, Need need) {
    const bool with_secrets = need == Need::kSecret;
    if (!locks_checked_ && TraitsOf(api_.Provider()).search_may_wait) {
      if (auto collections = UnlockedCollections(false); !collections) {
        return Fail(collections.error());
      }
    }
    auto items = SearchAndRead(service, with_secrets);
    if (!items) return Fail(items.error());

    // The comparison is ours, exact and case-sensitive, whatever the
    // provider's matching rules are. A locked item that hides its
    // attributes may be one of ours.
    std::vector<ItemState> matching;
    std::vector<std::string> locked;  // to unlock
    bool any_locked = false;
    for (ItemState& item : *items) {
      const auto value = item.attributes.find(kServiceAttribute);
      const bool hidden = item.locked && item.attributes.empty();
      if (!hidden && (value == item.attributes.end() || value->second != service)) continue;
      any_locked = any_locked || item.locked;
      if (item.locked && (hidden || need != Need::kNames)) locked.push_back(item.path);
      matching.push_back(std::move(item));
    }
    if ((matching.empty() || any_locked) && !locks_checked_) {
      // Nothing, or something kept from us: a locked keyring may be why,
      // and is what the answer then names. Once unlocked, it is searched.
      auto collections = UnlockedCollections(false);
      if (!collections) return Fail(collections.error());
      if (unlocked_keyrings_) return FindItems(service, need);
    }
    if (!locked.empty()) {
      auto opened = UnlockItems(locked, with_secrets);
      if (!opened) return Fail(opened.error());
      for (ItemState& item : matching) {
        if (!item.locked) continue;
        auto again = std::find_if(opened->begin(), opened->end(),
                                  [&](const ItemState& o) { return o.path == item.path; });
        if (again != opened->end()) item = std::move(*again);
      }
      std::erase_if(matching, [&](const ItemState& item) {
        if (!Contains(locked, item.path)) return false;
        const auto value = item.attributes.find(kServiceAttribute);
        return item.locked || value == item.attributes.end() || value->second != service;
      });
    }

    std::vector<Match> matches;
    matches.reserve(matching.size());
    for (ItemState& item : matching) matches.push_back(MatchOf(item));
    std::sort(matches.begin(), matches.end(), AnswersFirst);
    return matches;
  }

  // The service's items for a read or a delete, from the start: failures in
  // the store's words for `what`, ErrNotFound when it has none.
  Result<std::vector<Match>> ExistingItems(StoreOp what, const std::string& service, Need need) {
    const auto failure = [&](const Error& cause) {
      return Fail(StoreFailure(what, service, cause));
    };
    if (auto ok = ConnectOrUnavailable(); !ok) return failure(ok.error());
    auto matches = FindItems(service, need);
    if (!matches) return failure(matches.error());
    if (matches->empty()) return Fail(NotFound(service));
    return matches;
  }

  // The service's items for a delete, found in its turn. Every keyring is
  // unlocked first, as for a write: a delete that removed what a search
  // found says that none is left, which a locked keyring could belie (a
  // provider may leave its items out of a search). A person is asked first,
  // if one must be, then the turn is taken and the search made again.
  Result<std::vector<Match>> ItemsToRemove(const std::string& service, Turn& turn) {
    const auto failure = [&](const Error& cause) {
      return Fail(StoreFailure(StoreOp::kDelete, service, cause));
    };
    if (auto ok = ConnectOrUnavailable(); !ok) return failure(ok.error());
    if (auto collections = UnlockedCollections(false); !collections) {
      return failure(collections.error());
    }
    if (s_.interaction_.person_present) {
      auto asked = FindItems(service, Need::kAccess);
      if (!asked) return failure(asked.error());
      if (asked->empty()) return Fail(NotFound(service));
    }
    if (auto taken = TakeTurn(service, turn); !taken) return failure(taken.error());
    auto matches = FindItems(service, Need::kAccess);
    if (!matches) return failure(matches.error());
    if (matches->empty()) return Fail(NotFound(service));
    return matches;
  }

  // The `service` attribute of every item of every keyring: one request per
  // item, sent together. Items change meanwhile: one that is gone by the
  // time it is read, or that shows no attributes (KWallet's answer for an
  // item being removed), may have been replaced by one the list did not
  // name, so the keyrings are read again, until a read has no such item
  // (an item that shows none in two reads in a row has none); a few times
  // at most, then the failure says so rather than leave a name out.
  Result<std::vector<std::string>> AllServices() {
    constexpr int kReads = 4;
    std::vector<std::string> empty_before;
    for (int read = 1; read <= kReads; ++read) {
      auto collections = UnlockedCollections(true);
      if (!collections) return Fail(collections.error());
      std::vector<std::string> paths;
      for (const CollectionState& c : *collections) {
        paths.insert(paths.end(), c.items.begin(), c.items.end());
      }
      std::vector<std::string> names;
      if (paths.empty()) return names;
      auto attributes = api_.ItemAttributes(paths);
      if (!attributes) return Fail(TimeoutOr(attributes.error()));
      // Those still there come in the list's order: all of them, or not.
      bool settled = attributes->size() == paths.size();
      std::vector<std::string> empty_now;
      for (std::size_t i = 0; settled && i < paths.size(); ++i) {
        const auto& item = (*attributes)[i];
        if (item.empty()) empty_now.push_back(paths[i]);
        const auto value = item.find(kServiceAttribute);
        if (value != item.end()) names.push_back(value->second);
      }
      settled = settled && std::all_of(empty_now.begin(), empty_now.end(), [&](const auto& path) {
                  return Contains(empty_before, path);
                });
      if (settled) return names;
      empty_before = std::move(empty_now);
    }
    return Fail(msg::kListUnsettled);
  }

  // The default keyring's path.
  Result<std::string> DefaultKeyring() {
    auto path = api_.DefaultCollection();
    if (!path) return Fail(TimeoutOr(path.error()));
    if (path->empty()) return Fail(msg::kNoDefault);
    return path;
  }

  // Writes the item; the path of the item written, empty when the provider
  // did not say.
  Result<std::string> Create(const NewCredential& c, Placement placement = Placement::kBeside) {
    const std::string label = "quorvel: " + c.service + " (account: " + c.account + ")";
    if (auto ok = Session(); !ok) return Fail(ok.error());
    create_sent_ = true;
    auto created = api_.CreateItem(c.keyring, c.attributes, label, c.password, placement);
    if (!created) return Fail(TimeoutOr(created.error()));
    if (created->prompt.empty()) return created->path;
    auto answered =
        AwaitPrompt(created->prompt, PromptShows::kPerhapsNothing, msg::kCreationDialog);
    if (!answered) return Fail(answered.error());
    return answered->empty() ? std::string() : answered->front();
  }

  // What is known of an item's secret after a write.
  enum class ReadBack {
    kNotYet,   // not read back (yet)
    kSame,     // the secret sent
    kDiffers,  // another one: garbled
    kUnread,   // not sent back: the session could not carry it
    kSkipped,  // not read back: kept from this program, or the read failed
  };

  // An item a write left: its path (empty when the provider did not name
  // it), and what is known of its secret.
  struct Written {
    std::string path;
    ReadBack secret = ReadBack::kNotYet;
    bool in_place = false;  // written in place of an earlier attempt of its own
  };

  // The step before a write: connected, every keyring unlocked (one that is
  // locked says so, or is unlocked by a person, before anything is written),
  // the default keyring to write into, the turn, and the service's items
  // that the write replaces, in `c`, found in the turn. A person is asked
  // for what the search needs before the turn is taken, never while it is
  // held; an item kept from this program then stops the write here.
  Status PrepareWrite(NewCredential& c, Turn& turn) {
    if (auto ok = ConnectOrUnavailable(); !ok) return Fail(ok.error());
    if (auto collections = UnlockedCollections(false); !collections) {
      return Fail(collections.error());
    }
    auto keyring = DefaultKeyring();
    if (!keyring) return Fail(keyring.error());
    c.keyring = std::move(*keyring);
    if (s_.interaction_.person_present) {
      if (auto asked = FindItems(c.service, Need::kAccess); !asked) return Fail(asked.error());
    }
    if (auto taken = TakeTurn(c.service, turn); !taken) return Fail(taken.error());
    auto before = FindItems(c.service, Need::kAccess);
    if (!before) return Fail(before.error());
    for (const Match& m : *before) c.previous.push_back(m.path);
    c.attributes[kSequenceAttribute] = std::to_string(NextSequence(*before));
    return {};
  }

  // The write itself. A session that fails on the way may have let the
  // secret arrive, garbled or whole, or not at all: a new session looks
  // first, and writes again unless the item holds it.
  Result<Written> Write(const NewCredential& c) {
    auto created = Create(c);
    if (created)
      return Written{.path = std::move(*created), .secret = ReadBack::kNotYet, .in_place = false};
    if (!SessionFailed(created.error())) return Fail(created.error());
    NewSession();
    return LookThenWrite(c);
  }

  // After a write whose outcome is unknown: the service's item that has the
  // attributes and holds the password, else the item written anew. An item
  // with the write's attributes that was not there before is this write's
  // own (its number is this turn's); one that does not hold the password
  // (garbled, or left without a secret by KWallet when the session failed
  // after the item was made) is written over in place: a new item beside it
  // may share its place in KWallet's wallet, and removing it then takes the
  // new one too.
  Result<Written> LookThenWrite(const NewCredential& c) {
    auto found = FindItems(c.service, Need::kSecret);
    if (!found) return Fail(found.error());
    std::optional<std::string> own;
    for (const Match& m : *found) {
      if (!HasAll(m.attributes, c.attributes) || Contains(c.previous, m.path)) continue;
      if (m.secret && m.secret->Bytes() == c.password) {
        return Written{.path = m.path, .secret = ReadBack::kSame, .in_place = false};
      }
      own = m.path;
    }
    auto created = Create(c, own ? Placement::kInPlace : Placement::kBeside);
    if (!created) return Fail(created.error());
    return Written{
        .path = std::move(*created), .secret = ReadBack::kNotYet, .in_place = own.has_value()};
  }

  // Names the item a write made when the provider did not: the service's
  // one item that was not there before and has the write's attributes; the
  // path stays empty when there is none, or several (another program's
  // beside it), which cannot be told apart. Fails when the search failed:
  // which item is the new one is then unknown.
  Status NameWritten(const NewCredential& c, Written& written) {
    if (!written.path.empty()) return {};
    auto now = FindItems(c.service, Need::kNames);
    if (!now) return Fail(now.error());
    std::vector<std::string> made;
    for (const Match& m : *now) {
      if (!Contains(c.previous, m.path) && HasAll(m.attributes, c.attributes)) {
        made.push_back(m.path);
      }
    }
    if (made.size() == 1) written.path = std::move(made.front());
    return {};
  }

  // Reads the item's secret back in the session it was written in, never
  // through a dialog.
  ReadBack ReadBackItem(const std::string& path, std::string_view password) {
    if (path.empty()) return ReadBack::kSkipped;
    const std::vector<std::string> paths = {path};
    if (auto ok = Session(); !ok) return ReadBack::kSkipped;
    // Only the secret: the item was just written into an unlocked keyring.
    auto items = api_.Items(
        {.paths = paths, .secrets_of = paths, .attributes = false, .locked = std::span(no_paths_)});
    if (!items || items->size() != 1) return ReadBack::kSkipped;
    const ItemState& item = items->front();
    if (item.secret) return item.secret->Bytes() == password ? ReadBack::kSame : ReadBack::kDiffers;
    // None sent: the session could not carry it, or the provider keeps the
    // item from this program, which only its lock state tells.
    auto again = api_.Items({.paths = paths, .secrets_of = {}, .attributes = false, .locked = {}});
    if (!again || again->size() != 1 || again->front().locked) return ReadBack::kSkipped;
    return ReadBack::kUnread;
  }

  static bool Unsure(ReadBack r) { return r == ReadBack::kDiffers || r == ReadBack::kUnread; }

  // Reads the item written back, unless it was read already or reading it
  // would show the provider's dialog (KeePassXC confirms reads by default).
  void CheckWritten(const NewCredential& c, Written& written) {
    if (written.secret != ReadBack::kNotYet || TraitsOf(api_.Provider()).confirms_reads) return;
    written.secret = ReadBackItem(written.path, c.password);
  }

  // Writes the service's credential, reads it back, then removes the
  // service's older items. A removal that fails leaves the new item
  // written, and says why.
  Result<Added> Replace(NewCredential& c, Turn& turn) {
    if (auto ok = PrepareWrite(c, turn); !ok) return Fail(ok.error());
    auto written = Write(c);
    if (!written) return Fail(written.error());
    if (auto named = NameWritten(c, *written); !named) return KeepOlder(c, named.error());
    CheckWritten(c, *written);
    if (Unsure(written->secret)) {
      // A session with mismatched keys garbles a secret on its way, and
      // KWallet stores that: once more in a new session, looking first.
      NewSession();
      auto again = LookThenWrite(c);
      if (again) {
        if (auto named = NameWritten(c, *again); !named) {
          // The first item is this write's own, and not known to hold the
          // secret: unless the second was written in its place, it goes.
          // The second cannot be told apart from the older items, which
          // stay.
          if (!again->in_place && again->path != written->path && !written->path.empty()) {
            IgnoreError(Remove(written->path),
                        "the warning about the older items says what may be left");
          }
          return KeepOlder(c, named.error());
        }
        CheckWritten(c, *again);
      }
      if (!again || Unsure(again->secret)) return Fail(Undo(c, *written, again));
      // The first item, unless the look found that it holds the secret
      // after all, goes with the older ones.
      if (!written->path.empty() && written->path != again->path && !again->in_place) {
        c.attempts.push_back(written->path);
      }
      written = std::move(again);
    }
    return RemoveOlder(c, written->path);
  }

  // After a write whose item the provider did not name and the search for
  // it failed: which item is the new one is unknown, so none is removed,
  // and the run says so, as for a removal that failed. Reads answer with
  // the one written last, and the next write removes the others.
  static Result<Added> KeepOlder(const NewCredential& c, const Error& why) {
    return Added{.old_not_removed = StoreFailure(StoreOp::kDelete, c.service, why)};
  }

  // The service's items from before the write go, now that the new one is
  // safely written; `kept` is the new one, when it replaced one in place.
  Result<Added> RemoveOlder(const NewCredential& c, const std::string& kept) {
    Added added;
    std::vector<std::string> older = c.previous;
    older.insert(older.end(), c.attempts.begin(), c.attempts.end());
    for (const std::string& path : older) {
      if (path == kept) continue;
      if (auto removed = Remove(path); !removed && !added.old_not_removed) {
        added.old_not_removed = StoreFailure(StoreOp::kDelete, c.service, removed.error());
      }
    }
    return added;
  }

  // After a write that could not be made to hold the secret sent, in two
  // tries (`first`, and `second` or why it failed): removes the items they
  // made, so that reads do not answer with them, and says what is left. One
  // written in place of an older item stays unless it is known to be
  // garbled: it may hold the new secret, and the old one is gone anyway.
  Error Undo(const NewCredential& c, const Written& first, const Result<Written>& second) {
    std::vector<Written> made;
    if (!second || second->path != first.path) made.push_back(first);
    if (second) made.push_back(*second);
    const Error why = !second                                ? second.error()
                      : second->secret == ReadBack::kDiffers ? Error::New(msg::kReadBackDiffers)
                                                             : Error::New(msg::kReadBackMissing);
    std::optional<Error> not_removed;
    bool kept_in_place = false;
    std::vector<std::string> left = c.previous;
    for (const Written& w : made) {
      if (w.path.empty()) continue;
      if (Contains(c.previous, w.path) && w.secret != ReadBack::kDiffers) {
        kept_in_place = true;
        continue;
      }
      if (auto removed = Remove(w.path); !removed) {
        if (!not_removed) not_removed = removed.error();
        continue;
      }
      std::erase(left, w.path);
    }
    std::string what = why.message();
    if (not_removed) {
      what += "; the item written could not be removed: " + not_removed->message();
    } else if (kept_in_place) {
      what += "; the item written in place of the previous credential is kept, unverified";
    } else {
      what += left.empty() ? "; the item written was removed"
                           : "; the item written was removed, and the previous credential is kept";
    }
    return Error::MakeWithCause<ErrorNode>(why, std::move(what));
  }

  // Whether a write's call was sent and the operation ran out of time before
  // its outcome was known: the provider may have stored it after all.
  bool WriteOutcomeUnknown() const { return create_sent_ && expired_; }

  // After a write whose call timed out, in an operation of its own: whether
  // the provider stored it after all (then the older items go, as after any
  // write), or not. Never asks a person: an item that cannot be read without
  // one leaves the outcome unknown.
  Result<Added> LookAfterTimeOut(const NewCredential& c, const Error& timed_out, Turn& turn) {
    const auto unknown = [&](const Error& why) {
      return Fail(
          Error::WithCause(timed_out.message() + "; whether it was stored is unknown", why));
    };
    if (auto ok = ConnectOrUnavailable(); !ok) return unknown(ok.error());
    if (auto taken = TakeTurn(c.service, turn); !taken) return unknown(taken.error());
    if (TraitsOf(api_.Provider()).search_may_wait) {
      if (auto collections = UnlockedCollections(false); !collections) {
        return unknown(collections.error());
      }
    }
    auto items = SearchAndRead(c.service, true);
    if (!items) return unknown(items.error());
    std::optional<std::string> stored;
    bool unreadable = false;
    for (const ItemState& item : *items) {
      const bool hidden = item.locked && item.attributes.empty();
      if (!hidden && !HasAll(item.attributes, c.attributes)) continue;
      if (item.locked || !item.secret) {
        unreadable = true;
      } else if (item.secret->Bytes() == c.password) {
        stored = item.path;
      }
    }
    if (!stored) {
      if (unreadable) return unknown(Error::New(msg::kUnreadable));
      return Fail(Error::MakeWithCause<ErrorNode>(
          timed_out, timed_out.message() +
                         (c.previous.empty() ? "; a look afterwards found it not stored"
                                             : "; a look afterwards found it not stored, and the "
                                               "previous credential is kept")));
    }
    return RemoveOlder(c, *stored);
  }

  // After a session failed: the next secret travels in a new one.
  void NewSession() { api_.CloseSession(); }

  // Removes the item; one already gone is removed.
  Status Remove(const std::string& path) {
    auto removed = api_.DeleteItem(path);
    if (!removed && removed.error().Is<ErrGone>()) return {};
    if (!removed) return Fail(TimeoutOr(removed.error()));
    if (removed->empty()) return {};
    auto answered = AwaitPrompt(*removed, PromptShows::kPerhapsNothing, msg::kRemovalDialog);
    if (!answered) return Fail(answered.error());
    return {};
  }

  // A read's steps, shared by GetUsername and GetPassword: the item that
  // answers, or ErrNotFound when there is none, any other failure
  // ErrUnavailable.
  Result<Match> Read(const std::string& service, bool with_secret) {
    if (auto ok = CheckText(service, "the service name"); !ok) return Fail(ok.error());
    auto matches =
        ExistingItems(StoreOp::kRead, service, with_secret ? Need::kSecret : Need::kNames);
    if (!matches) return Fail(matches.error());
    if (matches->size() > 1) {
      // Several: a write stopped before it removed the older ones, or
      // another tool's. The one written last answers.
      std::vector<std::string> paths;
      paths.reserve(matches->size());
      for (const Match& m : *matches) paths.push_back(m.path);
      auto times = api_.Times(paths);
      if (!times) return Fail(StoreFailure(StoreOp::kRead, service, TimeoutOr(times.error())));
      for (std::size_t i = 0; i < matches->size() && i < times->size(); ++i) {
        (*matches)[i].times = (*times)[i];
      }
      std::sort(matches->begin(), matches->end(), AnswersFirst);
    }
    return std::move(matches->front());
  }

  // The item that answers, with its secret. A secret asked for and not sent
  // means it could not travel in the session (a provider that got the key
  // exchange wrong sends what cannot be decrypted, which is left out).
  Result<Match> ReadWithSecret(const std::string& service) {
    auto match = Read(service, true);
    if (match && !match->secret) {
      return Fail(StoreFailure(StoreOp::kRead, service, SecretNotSent()));
    }
    return match;
  }

 private:
  // Ends the operation's calls once `limit` has passed.
  void Arm(std::chrono::milliseconds limit) {
    limit_ = limit;
    s_.watchdog_->Arm(Watchdog::Clock::now() + limit, [this] {
      expired_ = true;
      api_.Cancel();
    });
  }

  // The cause of a failed call: its own error, or the missed limit.
  Error TimeoutOr(const Error& e) const {
    if (expired_) return Error::Make<ErrTimedOut>(limit_);
    return e;
  }

  // Whether a person may be asked now: one is there, and this run holds no
  // turn that other runs wait for.
  bool MayAsk() const { return s_.interaction_.person_present && !holding_turn_; }

  // The turn to change the service's items (see TurnName), waited for up to
  // the operation's time limit; then the operation has its whole limit
  // again. Its expiry fails, before anything is changed.
  Status TakeTurn(const std::string& service, Turn& turn) {
    if (!turn.Held()) {
      std::string name = TurnName(service);
      Arm(s_.time_limit_);
      auto taken = api_.TakeTurn(name, s_.time_limit_);
      if (!taken && !expired_) return Fail(taken.error());
      if (!taken || !*taken) return Fail(msg::TurnTimedOut(s_.time_limit_));
      turn.Hold(std::move(name));
      Arm(s_.time_limit_);
    }
    holding_turn_ = true;
    return {};
  }

  // The session secrets travel in, opened when the first one is to travel:
  // what needs no secret makes no key exchange.
  Status Session() {
    if (auto ok = api_.OpenSession(); !ok) {
      return Fail(Error::WithCause(kUnavailable, TimeoutOr(ok.error())));
    }
    return {};
  }

  // Unlocks items the provider keeps from this program (through its dialog,
  // when a person is there), then reads them again.
  Result<std::vector<ItemState>> UnlockItems(const std::vector<std::string>& paths,
                                             bool with_secrets) {
    if (!MayAsk()) return Fail(msg::kAccess);
    auto unlocked = api_.Unlock(paths);
    if (!unlocked) return Fail(TimeoutOr(unlocked.error()));
    if (!unlocked->prompt.empty()) {
      auto answered = AwaitPrompt(unlocked->prompt, PromptShows::kDialog, msg::kAccessDialog);
      if (!answered) return Fail(answered.error());
    }
    if (with_secrets) {
      if (auto ok = Session(); !ok) return Fail(ok.error());
    }
    const std::vector<std::string> no_secrets;
    auto items =
        api_.Items({.paths = paths, .secrets_of = with_secrets ? paths : no_secrets, .locked = {}});
    if (!items) return Fail(TimeoutOr(items.error()));
    for (const ItemState& item : *items) {
      if (item.locked) return Fail(msg::kAccess);
    }
    return items;
  }

  // Has the provider's prompt answered: by the provider itself (some give
  // a prompt for every change and show a dialog only when their settings
  // ask for one), or by a person in its dialog when `shows` says it is one
  // or the provider does not answer at once. With no person to answer, the
  // prompt is withdrawn and the operation fails with the dialog's
  // `unanswerable`. The paths the answer gives.
  Result<std::vector<std::string>> AwaitPrompt(const std::string& prompt, PromptShows shows,
                                               const msg::DialogTexts& texts) {
    const bool dialog = shows == PromptShows::kDialog;
    const bool person = s_.interaction_.person_present;
    if (dialog && !person) {
      api_.Dismiss(prompt);
      return Fail(texts.unanswerable);
    }
    if (auto shown = api_.ShowPrompt(prompt); !shown) {
      return Fail(Error::WithCause(texts.refused, TimeoutOr(shown.error())));
    }
    PromptAnswer answer;
    if (!dialog) {
      auto alone = api_.WaitPrompt(kUnattendedPrompt);
      if (!alone) return Fail(Error::WithCause(texts.refused, TimeoutOr(alone.error())));
      answer = std::move(*alone);
    }
    if (answer.state == PromptAnswer::kPending) {
      if (!person) {
        api_.Dismiss(prompt);
        return Fail(texts.unanswerable);
      }
      // What the person sees in a dialog of the provider's should not be a
      // mystery: one line says why the program waits. A failed write
      // changes nothing about the wait.
      IgnoreError(s_.interaction_.notices->Write(msg::WaitingNotice(texts)),
                  "the wait is the same whether or not the line could be written");
      Arm(s_.person_time_limit_);
      auto waited = api_.WaitPrompt(s_.person_time_limit_);
      const bool expired = expired_ || (waited && waited->state == PromptAnswer::kPending);
      const std::chrono::milliseconds limit = limit_;
      Arm(s_.time_limit_);
      if (expired) {
        api_.Dismiss(prompt);
        return Fail(Error::WithCause(texts.refused, Error::Make<ErrTimedOut>(limit)));
      }
      if (!waited) return Fail(Error::WithCause(texts.refused, waited.error()));
      answer = std::move(*waited);
    }
    if (answer.state == PromptAnswer::kDismissed) {
      return Fail(Error::WithCause(texts.refused, Error::Make<ErrDismissed>()));
    }
    return std::move(answer.paths);
  }

  SecretService& s_;
  SecretServiceApi& api_;
  std::chrono::milliseconds limit_{};
  std::atomic<bool> expired_ = false;
  bool create_sent_ = false;        // a write's call went out
  bool locks_checked_ = false;      // the keyrings' locks were asked for
  bool unlocked_keyrings_ = false;  // and some unlocked through the dialog
  bool holding_turn_ = false;       // others wait for this run's change
  const std::vector<std::string> no_paths_;
};

bool PersonPresent(const platform::Environment& env, bool stderr_is_terminal) {
  if (!stderr_is_terminal) return false;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (auto value = env.Get(name); value && !value->empty()) return true;
  }
  return false;
}

SecretService::SecretService(SecretServiceApi& api, Interaction interaction,
                             std::chrono::milliseconds time_limit,
                             std::chrono::milliseconds person_time_limit)
    : api_(api),
      interaction_(interaction),
      time_limit_(time_limit),
      person_time_limit_(person_time_limit),
      watchdog_(std::make_unique<Watchdog>()) {}

SecretService::~SecretService() = default;

Status SecretService::IsAvailable() {
  Operation op(*this);
  if (auto ok = op.Connect(); !ok) return Fail(Unavailable(kUnavailable, ok.error()));
  return {};
}

Result<std::string> SecretService::GetUsername(const std::string& service) {
  Operation op(*this);
  auto match = op.Read(service, false);
  if (!match) return Fail(match.error());
  return match->username;
}

Result<std::string> SecretService::GetPassword(const std::string& service) {
  // One named result, returned on every path, is built in the caller's place:
  // the password is never moved, which would leave copies of short ones. It
  // is copied straight from the memory the secret arrived in, which is wiped.
  Result<std::string> password(std::in_place);
  Operation op(*this);
  auto match = op.ReadWithSecret(service);
  // A read changes nothing: a session that failed it is replaced, once.
  if (!match && SessionFailed(match.error())) {
    op.NewSession();
    match = op.ReadWithSecret(service);
  }
  if (!match) {
    password = Fail(match.error());
  } else {
    const std::string_view bytes = match->secret->Bytes();
    password->assign(bytes.data(), bytes.size());
  }
  return password;
}

Result<Added> SecretService::Add(const std::string& service, const std::string& account,
                                 const std::string& password) {
  const auto failure = [&service](const Error& cause) {
    return Fail(StoreFailure(StoreOp::kAdd, service, cause));
  };
  if (auto ok = CheckText(service, "the service name"); !ok) return Fail(ok.error());
  if (auto ok = CheckText(account, "the account"); !ok) return Fail(ok.error());
  if (auto ok = CheckPassword(password); !ok) return Fail(ok.error());

  NewCredential credential{.service = service,
                           .account = account,
                           .password = password,
                           .attributes = {{kServiceAttribute, service},
                                          {kUsernameAttribute, account},
                                          {kSchemaAttribute, kSchemaName}},
                           .keyring = {},
                           .previous = {},
                           .attempts = {}};
  // Held until the look after a time-out is done, too.
  Turn turn(api_);
  std::optional<Error> timed_out;
  {
    Operation op(*this);
    auto added = op.Replace(credential, turn);
    if (added) return added;
    if (!op.WriteOutcomeUnknown()) return failure(added.error());
    timed_out = added.error();
  }
  // A provider that was slow, not gone, may have stored it after all: a look
  // with a time limit of its own says what is known.
  Operation look(*this);
  auto added = look.LookAfterTimeOut(credential, *timed_out, turn);
  if (!added) return failure(added.error());
  return added;
}

Status SecretService::Delete(const std::string& service) {
  if (auto ok = CheckText(service, "the service name"); !ok) return Fail(ok.error());
  Turn turn(api_);
  Operation op(*this);
  auto matches = op.ItemsToRemove(service, turn);
  if (!matches) return Fail(matches.error());
  for (const Match& m : *matches) {
    if (auto ok = op.Remove(m.path); !ok) {
      return Fail(StoreFailure(StoreOp::kDelete, service, ok.error()));
    }
  }
  return {};
}

Result<std::vector<std::string>> SecretService::List() {
  const auto failure = [](const Error& cause) { return Fail(ListFailure(cause)); };
  Operation op(*this);
  if (auto ok = op.ConnectOrUnavailable(); !ok) return failure(ok.error());
  auto names = op.AllServices();
  if (!names) return failure(names.error());
  return DedupeSortServices(*names);
}

Status SecretService::Edit() {
  std::string provider;
  {
    Operation op(*this);
    if (op.Connect()) provider = api_.Provider();
  }
  const ProviderTraits& traits = TraitsOf(provider);
  auto started = api_.StartProgram(std::string(traits.window));
  if (!started) return Fail(started.error());
  if (*started) return {};
  return Fail(std::string(traits.window_missing));
}

}  // namespace quorvel::backend

// Items are reached through libsecret's calls by D-Bus object path: no proxy
// object per item, which would cost round trips of its own and keep state
// that goes stale between the operations on one connection.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <tuple>
#include <utility>

#include "backend/glib_owners_linux.h"
#include "backend/secretservice.h"
#include "platform/program.h"

namespace quorvel::backend {
namespace {

using glib::CharsPtr;
using glib::ErrorOut;
using glib::ObjectPtr;
using glib::StrvPtr;
using glib::TablePtr;
using glib::ValuePtr;
using glib::VariantPtr;

// ---- The time limit.

std::string DurationText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  const auto s = ms / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// The thread that ends operations which take too long: one for the process,
// started by the first operation. A sync libsecret call runs its own main
// loop, so a timer cannot live there; cancelling a GCancellable from another
// thread is safe.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Cancels `cancellable` and sets `expired` at `at`, unless disarmed first.
  // Neither this nor Disarm wakes the thread unless it must: a limit of the
  // same length only ever moves later, so a waiting thread that wakes at the
  // old one simply waits on; wake-ups are what an operation would pay for.
  void Arm(GCancellable* cancellable, std::atomic<bool>* expired, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    cancellable_ = cancellable;
    expired_ = expired;
    const bool earlier = at < at_;
    at_ = at;
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    } else if (idle_ || earlier) {
      wake_.notify_all();
    }
  }

  void Disarm() {
    std::lock_guard lock(mutex_);
    cancellable_ = nullptr;
  }

 private:
  void Run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (cancellable_ == nullptr) {
        idle_ = true;
        wake_.wait(lock, stop, [this] { return cancellable_ != nullptr; });
        idle_ = false;
        continue;
      }
      const Clock::time_point at = at_;
      wake_.wait_until(lock, stop, at, [&] { return at_ < at; });
      if (cancellable_ != nullptr && Clock::now() >= at_) {
        expired_->store(true);
        g_cancellable_cancel(cancellable_);
        cancellable_ = nullptr;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  GCancellable* cancellable_ = nullptr;
  std::atomic<bool>* expired_ = nullptr;
  Clock::time_point at_ = Clock::time_point::max();
  bool idle_ = false;
  std::jthread thread_;  // last: it uses the members above, so it stops first
};

// Cancels everything started with cancellable() once `limit` has passed, so
// that no call can wait for ever, whatever the service or a prompt does.
class Deadline {
 public:
  Deadline(Watchdog& watchdog, std::chrono::milliseconds limit)
      : watchdog_(watchdog), limit_(limit), cancellable_(g_cancellable_new()) {
    watchdog_.Arm(cancellable_.get(), &expired_, Watchdog::Clock::now() + limit_);
  }
  ~Deadline() { watchdog_.Disarm(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }

  // The text for a failed call: its own message, or the missed limit.
  std::string Cause(GError* error) const {
    if (expired_) return "no answer within " + DurationText(limit_);
    if (error == nullptr) return "unknown error";
    // D-Bus errors arrive as "GDBus.Error:name: text"; the text is what reads.
    g_dbus_error_strip_remote_error(error);
    return error->message;
  }

 private:
  Watchdog& watchdog_;
  const std::chrono::milliseconds limit_;
  ObjectPtr<GCancellable> cancellable_;
  std::atomic<bool> expired_ = false;
};

// ---- Items and their attributes.

constexpr char kServiceAttribute[] = "service";
constexpr char kUsernameAttribute[] = "username";

SecretSchema MakeSchema(SecretSchemaFlags flags) {
  SecretSchema schema{};
  schema.name = "quorvel.Credential";
  schema.flags = flags;
  schema.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {kUsernameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// Items we write carry our schema's name; reads ignore it, so that items other
// tools stored under their own schema names match too.
const SecretSchema& StoreSchema() {
  static const SecretSchema schema = MakeSchema(SECRET_SCHEMA_NONE);
  return schema;
}
const SecretSchema& SearchSchema() {
  static const SecretSchema schema = MakeSchema(SECRET_SCHEMA_DONT_MATCH_NAME);
  return schema;
}

// An attribute table that borrows its strings.
TablePtr Attributes(std::initializer_list<std::pair<const char*, const std::string*>> entries) {
  TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [name, value] : entries) {
    g_hash_table_insert(table.get(), const_cast<char*>(name), const_cast<char*>(value->c_str()));
  }
  return table;
}

std::string ObjectPath(void* proxy) {
  return g_dbus_proxy_get_object_path(static_cast<GDBusProxy*>(proxy));
}

// One item whose `service` attribute is the service asked for.
struct Match {
  std::string username;
  std::string path;
  ValuePtr secret;  // when asked for
};

// Asynchronous calls run side by side on a main context of their own, so
// that several requests are on the wire at once: each round trip to the
// service costs a millisecond or two. Wait() returns once every call
// has finished, cancelled ones included, so no callback outlives the batch.
class Batch {
 public:
  // Where one call's result lands; its address is the callback's data.
  struct Slot {
    Batch* batch;
    ObjectPtr<GAsyncResult> result;
  };

  Batch() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~Batch() {
    Wait();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // A slot for a call about to be started with Done and the slot as its data.
  Slot& Add() {
    ++pending_;
    return slots_.emplace_back(Slot{this, nullptr});
  }

  static void Done(GObject*, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    slot->result.reset(static_cast<GAsyncResult*>(g_object_ref(result)));
    --slot->batch->pending_;
  }

  void Wait() {
    while (pending_ > 0) g_main_context_iteration(context_, TRUE);
  }

 private:
  GMainContext* context_;
  std::deque<Slot> slots_;  // a deque: slots never move
  int pending_ = 0;
};

constexpr char kCollectionInterface[] = "org.freedesktop.Secret.Collection";
constexpr char kItemInterface[] = "org.freedesktop.Secret.Item";

// A string in a property table, empty if it is not there.
std::string StringProperty(GVariant* properties, const char* name) {
  const gchar* value = nullptr;
  if (!g_variant_lookup(properties, name, "&s", &value)) return {};
  return value;
}

bool LockedProperty(GVariant* properties) {
  gboolean locked = FALSE;
  return g_variant_lookup(properties, "Locked", "b", &locked) && locked;
}

// ---- Messages.

std::string LockedText(const std::string& keyring_label) {
  const std::string name = keyring_label.empty() ? "" : " '" + keyring_label + "'";
  return "the Secret Service keyring" + name + " is locked; unlock it and try again";
}

std::string CollectionLabel(SecretCollection* collection) {
  CharsPtr label(secret_collection_get_label(collection));
  return label ? std::string(label.get()) : std::string();
}

// Arguments the service cannot carry: D-Bus strings are UTF-8 without NUL.
Status CheckText(const std::string& s, const char* what) {
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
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

// ---- One connection, for one operation.

class Connection {
 public:
  // The connection in `kept`, or else a new connection and encrypted session
  // for secrets, then kept there. The error says why the service cannot be
  // used, after "Secret Service unavailable: ".
  static Result<Connection> Open(const Deadline& deadline, std::shared_ptr<void>& kept) {
    if (kept) {
      auto* service = static_cast<::SecretService*>(g_object_ref(kept.get()));
      return Connection(ObjectPtr<::SecretService>(service), deadline);
    }
    ErrorOut error;
    ::SecretService* service =
        secret_service_open_sync(secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                 deadline.cancellable(), error.out());
    if (service == nullptr) {
      return Fail("Secret Service unavailable: " + deadline.Cause(error.get()));
    }
    kept = std::shared_ptr<void>(g_object_ref(service), g_object_unref);
    return Connection(ObjectPtr<::SecretService>(service), deadline);
  }

  // The default keyring, or null when the service has none. Locked is an
  // error: this backend never asks the user to unlock.
  Result<ObjectPtr<SecretCollection>> DefaultKeyring() {
    ErrorOut error;
    ObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, cancellable(), error.out()));
    if (error.get() != nullptr) return Fail(deadline_.Cause(error.get()));
    if (collection && secret_collection_get_locked(collection.get())) {
      return Fail(LockedText(CollectionLabel(collection.get())));
    }
    return collection;
  }

  // DefaultKeyring's check alone, without a keyring object: no default
  // keyring is fine, a locked one an error.
  Status CheckDefaultKeyring() {
    ErrorOut error;
    CharsPtr path(secret_service_read_alias_dbus_path_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, cancellable(), error.out()));
    if (error.get() != nullptr) return Fail(deadline_.Cause(error.get()));
    if (!path) return {};
    // One property, not all: they include the list of every item.
    auto locked = Property(path.get(), kCollectionInterface, "Locked");
    if (!locked) return Fail(locked.error());
    if (!g_variant_is_of_type(locked->get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_get_boolean(locked->get())) {
      return {};
    }
    return Fail(LockedText(CollectionLabelAt(path.get())));
  }

  // How much of the store a lookup must see.
  enum class Scope {
    kAnswer,  // enough to answer a read: the items found
    kEvery,   // every item of the service, to remove or replace them all
  };

  // The service's items, the one reads use first. Fails if any of the items
  // is locked, and if the default keyring is locked (for kAnswer only when
  // nothing was found): what it hides could change the answer, and "not
  // found" would be a lie. A read that finds its item skips the check, which
  // costs two round trips.
  // With `with_secrets`, each match carries its secret, fetched alongside
  // the attributes rather than after them.
  Result<std::vector<Match>> FindItems(const std::string& service, Scope scope,
                                       bool with_secrets = false) {
    if (scope == Scope::kEvery) {
      if (auto ok = CheckDefaultKeyring(); !ok) return Fail(ok.error());
    }
    TablePtr attributes = Attributes({{kServiceAttribute, &service}});
    ErrorOut error;
    gchar** unlocked_paths = nullptr;
    gchar** locked_paths = nullptr;
    const bool searched = secret_service_search_for_dbus_paths_sync(
        service_.get(), &SearchSchema(), attributes.get(), cancellable(), &unlocked_paths,
        &locked_paths, error.out());
    StrvPtr unlocked(unlocked_paths);
    StrvPtr locked(locked_paths);
    if (!searched) return Fail(deadline_.Cause(error.get()));
    if (locked && locked.get()[0] != nullptr) {
      return Fail(LockedText(KeyringLabelOf(locked.get()[0])));
    }

    // Every item's properties, and their secrets if wanted, asked for at once.
    std::vector<const gchar*> paths;
    for (gchar** path = unlocked.get(); path != nullptr && *path != nullptr; ++path) {
      paths.push_back(*path);
    }
    Batch batch;
    std::vector<Batch::Slot*> property_slots;
    for (const gchar* path : paths) {
      Batch::Slot& slot = batch.Add();
      g_dbus_connection_call(bus(), bus_name(), path, "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", kItemInterface), G_VARIANT_TYPE("(a{sv})"),
                             G_DBUS_CALL_FLAGS_NONE, -1, cancellable(), &Batch::Done, &slot);
      property_slots.push_back(&slot);
    }
    Batch::Slot* secrets_slot = nullptr;
    if (with_secrets && !paths.empty()) {
      paths.push_back(nullptr);
      secrets_slot = &batch.Add();
      secret_service_get_secrets_for_dbus_paths(service_.get(), paths.data(), cancellable(),
                                                &Batch::Done, secrets_slot);
      paths.pop_back();
    }
    batch.Wait();
    // Path -> SecretValue; freeing the table wipes those not taken.
    TablePtr secrets;
    if (secrets_slot != nullptr) {
      ErrorOut secrets_error;
      secrets.reset(secret_service_get_secrets_for_dbus_paths_finish(
          service_.get(), secrets_slot->result.get(), secrets_error.out()));
      if (!secrets) return Fail(deadline_.Cause(secrets_error.get()));
    }

    std::vector<Match> matches;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const gchar* path = paths[i];
      ErrorOut call_error;
      VariantPtr reply(
          g_dbus_connection_call_finish(bus(), property_slots[i]->result.get(), call_error.out()));
      if (!reply) return Fail(deadline_.Cause(call_error.get()));
      VariantPtr properties(g_variant_get_child_value(reply.get(), 0));
      if (LockedProperty(properties.get())) return Fail(LockedText(KeyringLabelOf(path)));
      VariantPtr found(
          g_variant_lookup_value(properties.get(), "Attributes", G_VARIANT_TYPE("a{ss}")));
      if (!found) continue;
      const gchar* value = nullptr;
      // The comparison is ours, exact and case-sensitive, whatever the
      // provider's matching rules are.
      if (!g_variant_lookup(found.get(), kServiceAttribute, "&s", &value) || service != value) {
        continue;
      }
      const gchar* user = nullptr;
      g_variant_lookup(found.get(), kUsernameAttribute, "&s", &user);
      ValuePtr secret;
      if (secrets) {
        if (auto* stored = static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), path))) {
          secret.reset(secret_value_ref(stored));
        }
      }
      matches.push_back({user != nullptr ? user : "", path, std::move(secret)});
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
      return std::tie(a.username, a.path) < std::tie(b.username, b.path);
    });
    if (scope == Scope::kAnswer && matches.empty()) {
      if (auto ok = CheckDefaultKeyring(); !ok) return Fail(ok.error());
    }
    return matches;
  }

  // The `service` attribute of every item in every keyring.
  Result<std::vector<std::string>> AllServices() {
    if (auto ok = CheckDefaultKeyring(); !ok) return Fail(ok.error());
    auto service = Properties(ObjectPath(service_.get()), "org.freedesktop.Secret.Service");
    if (!service) return Fail(service.error());
    VariantPtr collections(
        g_variant_lookup_value(service->get(), "Collections", G_VARIANT_TYPE("ao")));
    std::vector<std::string> names;
    if (!collections) return names;
    GVariantIter collection_iter;
    g_variant_iter_init(&collection_iter, collections.get());
    const gchar* collection_path = nullptr;
    while (g_variant_iter_next(&collection_iter, "&o", &collection_path)) {
      auto collection = Properties(collection_path, kCollectionInterface);
      if (!collection) return Fail(collection.error());
      VariantPtr items(g_variant_lookup_value(collection->get(), "Items", G_VARIANT_TYPE("ao")));
      if (!items) continue;
      GVariantIter item_iter;
      g_variant_iter_init(&item_iter, items.get());
      const gchar* item_path = nullptr;
      while (g_variant_iter_next(&item_iter, "&o", &item_path)) {
        auto item = Properties(item_path, kItemInterface);
        if (!item) return Fail(item.error());
        if (LockedProperty(item->get())) {
          return Fail(LockedText(StringProperty(collection->get(), "Label")));
        }
        VariantPtr found(
            g_variant_lookup_value(item->get(), "Attributes", G_VARIANT_TYPE("a{ss}")));
        const gchar* value = nullptr;
        if (found && g_variant_lookup(found.get(), kServiceAttribute, "&s", &value)) {
          names.emplace_back(value);
        }
      }
    }
    return names;
  }

  // Copies the secret found with the item into `out`, straight from the
  // wiped-on-free memory libsecret keeps it in, so that no other copy of it
  // is left.
  static Status Secret(const Match& match, std::string& out) {
    if (!match.secret) return Fail("the Secret Service sent no secret");
    gsize size = 0;
    const gchar* bytes = secret_value_get(match.secret.get(), &size);
    out.assign(bytes, size);
    return {};
  }

  Status DeleteItem(const std::string& path) {
    ErrorOut error;
    if (!secret_service_delete_item_dbus_path_sync(service_.get(), path.c_str(), cancellable(),
                                                   error.out())) {
      return Fail(deadline_.Cause(error.get()));
    }
    return {};
  }

  // Writes the item into `keyring`, replacing one with the same attributes.
  Result<std::string> Create(SecretCollection* keyring, const std::string& service,
                             const std::string& account, const std::string& password) {
    TablePtr attributes =
        Attributes({{kServiceAttribute, &service}, {kUsernameAttribute, &account}});
    const std::string label = "quorvel: " + service + " (account: " + account + ")";
    // The value copies the password into memory that is wiped when freed.
    ValuePtr value(
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    ErrorOut error;
    ObjectPtr<SecretItem> item(secret_item_create_sync(
        keyring, &StoreSchema(), attributes.get(), label.c_str(), value.get(),
        SECRET_ITEM_CREATE_REPLACE, cancellable(), error.out()));
    if (!item) return Fail(deadline_.Cause(error.get()));
    return ObjectPath(item.get());
  }

 private:
  Connection(ObjectPtr<::SecretService> service, const Deadline& deadline)
      : service_(std::move(service)), deadline_(deadline) {}
  GCancellable* cancellable() const { return deadline_.cancellable(); }
  GDBusProxy* proxy() const { return static_cast<GDBusProxy*>(static_cast<void*>(service_.get())); }
  GDBusConnection* bus() const { return g_dbus_proxy_get_connection(proxy()); }
  const gchar* bus_name() const { return g_dbus_proxy_get_name(proxy()); }

  // All properties of `interface` on the service's object at `path`, read
  // afresh (an a{sv}).
  Result<VariantPtr> Properties(const std::string& path, const char* interface) {
    ErrorOut error;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), bus_name(), path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable(), error.out()));
    if (!reply) return Fail(deadline_.Cause(error.get()));
    return VariantPtr(g_variant_get_child_value(reply.get(), 0));
  }

  // One property of `interface` on the service's object at `path`, read afresh.
  Result<VariantPtr> Property(const std::string& path, const char* interface, const char* name) {
    ErrorOut error;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), bus_name(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable(), error.out()));
    if (!reply) return Fail(deadline_.Cause(error.get()));
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return VariantPtr(value);
  }

  // The label of the keyring at `path`, if known.
  std::string CollectionLabelAt(const std::string& path) {
    auto label = Property(path, kCollectionInterface, "Label");
    if (!label || !g_variant_is_of_type(label->get(), G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(label->get(), nullptr);
  }

  // The label of the keyring that holds the item at `item_path`, if known.
  std::string KeyringLabelOf(const std::string& item_path) {
    const std::size_t slash = item_path.rfind('/');
    if (slash == std::string::npos) return {};
    return CollectionLabelAt(item_path.substr(0, slash));
  }

  ObjectPtr<::SecretService> service_;
  const Deadline& deadline_;
};

std::string ReadFailure(const std::string& service) {
  return "failed to read credential for '" + service + "': ";
}

// Finds the item a read answers from (with its secret if `with_secret`) and
// hands it to `read`: ErrNotFound when there is none, any other failure
// ErrUnavailable.
template <class F>
Status ReadFirst(const std::string& service, Watchdog& watchdog, std::chrono::milliseconds limit,
                 std::shared_ptr<void>& kept, bool with_secret, F&& read) {
  if (auto ok = CheckText(service, "the service name"); !ok) return Fail(ok.error());
  Deadline deadline(watchdog, limit);
  auto connection = Connection::Open(deadline, kept);
  if (!connection) return Fail(Unavailable(ReadFailure(service) + connection.error().message()));
  auto matches = connection->FindItems(service, Connection::Scope::kAnswer, with_secret);
  if (!matches) return Fail(Unavailable(ReadFailure(service) + matches.error().message()));
  if (matches->empty()) return Fail(NotFound(service));
  if (auto ok = read(matches->front()); !ok) {
    return Fail(Unavailable(ReadFailure(service) + ok.error().message()));
  }
  return {};
}

}  // namespace

struct SecretService::Shared {
  std::shared_ptr<void> connection;
  Watchdog watchdog;
};

SecretService::SecretService(const platform::Environment& env, std::chrono::milliseconds time_limit)
    : env_(env), time_limit_(time_limit), shared_(std::make_shared<Shared>()) {}

Status SecretService::IsAvailable() {
  Deadline deadline(shared_->watchdog, time_limit_);
  auto connection = Connection::Open(deadline, shared_->connection);
  if (!connection) return Fail(Unavailable(connection.error().message()));
  return {};
}

Result<std::string> SecretService::GetUsername(const std::string& service) {
  Result<std::string> username(std::in_place);
  auto ok = ReadFirst(service, shared_->watchdog, time_limit_, shared_->connection, false,
                      [&username](const Match& m) -> Status {
                        *username = m.username;
                        return {};
                      });
  if (!ok) return Fail(ok.error());
  return username;
}

Result<std::string> SecretService::GetPassword(const std::string& service) {
  // One named result, returned on every path, is built in the caller's place:
  // the password is never moved, which would leave copies of short ones.
  Result<std::string> password(std::in_place);
  auto ok = ReadFirst(service, shared_->watchdog, time_limit_, shared_->connection, true,
                      [&password](const Match& m) { return Connection::Secret(m, *password); });
  if (!ok) password = Fail(ok.error());
  return password;
}

Status SecretService::Add(const std::string& service, const std::string& account,
                          const std::string& password) {
  const auto failure = [&service](const Error& cause) {
    return Fail(
        Error::Wrap("failed to add credential for '" + service + "': " + cause.message(), cause));
  };
  if (auto ok = CheckText(service, "the service name"); !ok) return Fail(ok.error());
  if (auto ok = CheckText(account, "the account"); !ok) return Fail(ok.error());
  if (auto ok = CheckPassword(password); !ok) return Fail(ok.error());

  Deadline deadline(shared_->watchdog, time_limit_);
  auto connection = Connection::Open(deadline, shared_->connection);
  if (!connection) return failure(connection.error());
  auto keyring = connection->DefaultKeyring();
  if (!keyring) return failure(keyring.error());
  if (!*keyring) {
    return failure(Error::New(
        "the Secret Service has no default keyring; create one in the keyring window and try "
        "again"));
  }
  // Looked up first, so that a locked item elsewhere stops us before writing.
  auto previous = connection->FindItems(service, Connection::Scope::kEvery);
  if (!previous) return failure(previous.error());
  auto created = connection->Create(keyring->get(), service, account, password);
  if (!created) return failure(created.error());
  // One item per service: the new one replaces those other tools or accounts
  // left, now that it is safely written.
  for (const Match& m : *previous) {
    if (m.path == *created) continue;
    if (auto ok = connection->DeleteItem(m.path); !ok) {
      return failure(Error::New("could not remove its older item: " + ok.error().message()));
    }
  }
  return {};
}

Status SecretService::Delete(const std::string& service) {
  const auto failure = [&service](const Error& cause) {
    return Fail(
        Unavailable("failed to delete credential for '" + service + "': " + cause.message()));
  };
  if (auto ok = CheckText(service, "the service name"); !ok) return Fail(ok.error());
  Deadline deadline(shared_->watchdog, time_limit_);
  auto connection = Connection::Open(deadline, shared_->connection);
  if (!connection) return failure(connection.error());
  auto matches = connection->FindItems(service, Connection::Scope::kEvery);
  if (!matches) return failure(matches.error());
  if (matches->empty()) return Fail(NotFound(service));
  for (const Match& m : *matches) {
    if (auto ok = connection->DeleteItem(m.path); !ok) return failure(ok.error());
  }
  return {};
}

Result<std::vector<std::string>> SecretService::List() {
  Deadline deadline(shared_->watchdog, time_limit_);
  auto connection = Connection::Open(deadline, shared_->connection);
  if (!connection) {
    return Fail(Unavailable("failed to enumerate credentials: " + connection.error().message()));
  }
  auto names = connection->AllServices();
  if (!names) {
    return Fail(Unavailable("failed to enumerate credentials: " + names.error().message()));
  }
  return DedupeSortServices(*names);
}

Status SecretService::Edit() {
  const Result<std::string> path = platform::FindOnPath("seahorse", env_.Get("PATH").value_or(""));
  if (!path) {
    return Fail(
        "could not open the keyring window: seahorse was not found on PATH; install the "
        "seahorse package");
  }
  return platform::StartDetached(*path, {});
}

}  // namespace quorvel::backend

// The Secret Service's calls over GDBus, and libsecret for what needs the
// encrypted session (opening it, sending and receiving secrets, showing a
// prompt). Items are reached by D-Bus object path: no proxy object per item,
// which would cost round trips of its own and keep state that goes stale.
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "backend/glib_owners_linux.h"
#include "backend/secretservice.h"
#include "backend/secretservice_messages.h"
#include "backend/session_bus.h"
#include "backend/watchdog.h"
#include "platform/program.h"

namespace quorvel::backend {
namespace {

using glib::ErrorOut;
using glib::ObjectPtr;
using glib::TablePtr;
using glib::ValuePtr;
using glib::VariantPtr;

constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
constexpr char kCollectionInterface[] = "org.freedesktop.Secret.Collection";
constexpr char kItemInterface[] = "org.freedesktop.Secret.Item";
constexpr char kPromptInterface[] = "org.freedesktop.Secret.Prompt";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kServiceName[] = "org.freedesktop.secrets";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";

// A failed exchange's error, in the words that read: D-Bus errors arrive as
// "GDBus.Error:name: text". Its class (gone, session failed) is kept.
Error CallError(const ErrorOut& error, DbusExchange exchange = DbusExchange::kCall) {
  if (error.get() == nullptr) return DbusError("", "unknown error", exchange);
  gchar* name = g_dbus_error_get_remote_error(error.get());
  const std::string remote = name != nullptr ? name : "";
  g_free(name);
  g_dbus_error_strip_remote_error(error.get());
  return DbusError(remote, error.get()->message, exchange);
}

// The bus's answers for a name that no program owns and none can be started
// for.
constexpr std::array<std::string_view, 2> kNoOwnerErrors = {
    "org.freedesktop.DBus.Error.ServiceUnknown",
    "org.freedesktop.DBus.Error.NameHasNoOwner",
};

ProcessIdentity ThisProcess() {
  return {.uid = ::getuid(), .euid = ::geteuid(), .secure = ::getauxval(AT_SECURE) != 0};
}

PathFacts Inspect(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return {.kind = errno == EACCES ? PathFacts::kDenied : PathFacts::kMissing};
  }
  PathFacts facts{.kind = PathFacts::kOther, .owner = st.st_uid, .mode = st.st_mode & 07777U};
  if (S_ISSOCK(st.st_mode)) facts.kind = PathFacts::kSocket;
  if (S_ISDIR(st.st_mode)) facts.kind = PathFacts::kDirectory;
  return facts;
}

// Asynchronous calls run side by side on a main context of their own, so
// that many requests are on the wire at once: each round trip to the service
// costs a millisecond or two. At most kInFlight at a time, since a bus limits
// the replies one connection may await (dbus-daemon: 128 unless configured);
// the next starts as one finishes. Wait() returns once every call has
// finished, cancelled ones included, so no callback outlives the batch.
class Batch {
 public:
  static constexpr int kInFlight = 64;

  // Where one call's result lands; its address is the callback's data.
  struct Slot {
    Batch* batch;
    std::function<void(Slot&)> start;  // starts the call with Done and the slot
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

  // A call to make; `start` is called with its slot when there is room.
  Slot& Add(std::function<void(Slot&)> start) {
    Slot& slot = slots_.emplace_back(Slot{this, std::move(start), nullptr});
    if (in_flight_ < kInFlight) Start(slot);
    return slot;
  }

  static void Done(GObject*, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    Batch& batch = *slot->batch;
    slot->result.reset(static_cast<GAsyncResult*>(g_object_ref(result)));
    --batch.in_flight_;
    if (batch.next_ < batch.slots_.size()) batch.Start(batch.slots_[batch.next_]);
  }

  void Wait() {
    while (in_flight_ > 0 || next_ < slots_.size()) g_main_context_iteration(context_, TRUE);
  }

 private:
  void Start(Slot& slot) {
    ++in_flight_;
    ++next_;
    slot.start(slot);
  }

  GMainContext* context_;
  std::deque<Slot> slots_;  // a deque: slots never move; started in order
  std::size_t next_ = 0;    // the first slot not started
  int in_flight_ = 0;
};

// A string map as an a{ss}.
GVariant* StringMap(const std::map<std::string, std::string>& map) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : map) {
    g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  }
  return g_variant_builder_end(&builder);
}

std::vector<std::string> PathList(GVariant* ao) {
  std::vector<std::string> paths;
  GVariantIter iter;
  g_variant_iter_init(&iter, ao);
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) paths.emplace_back(path);
  return paths;
}

// The entries of an a{ss}, added to `map`.
void AddStrings(GVariant* strings, std::map<std::string, std::string>& map) {
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const gchar* name = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &name, &value)) map.emplace(name, value);
}

// A path that stands for "none" in the service's replies.
bool IsNone(const char* path) { return path == nullptr || std::string_view(path) == "/"; }

class ValueBytes final : public SecretBytes {
 public:
  explicit ValueBytes(SecretValue* value) : value_(secret_value_ref(value)) {}
  std::string_view Bytes() const override {
    gsize size = 0;
    const gchar* bytes = secret_value_get(value_.get(), &size);
    return {bytes, size};
  }

 private:
  ValuePtr value_;
};

class DbusApi final : public SecretServiceApi {
 public:
  explicit DbusApi(const platform::Environment& env) : env_(env) {}
  ~DbusApi() override { EndPrompt(); }
  DbusApi(const DbusApi&) = delete;
  DbusApi& operator=(const DbusApi&) = delete;

  void Begin() override {
    std::lock_guard lock(mutex_);
    cancellable_.reset(g_cancellable_new());
  }

  void Cancel() override {
    std::lock_guard lock(mutex_);
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
  }

  // One connection for all operations of a process, and the service's
  // unique bus name, which every call then goes to: one call, a Ping to the
  // well-known name, which the bus answers for an absent service it cannot
  // start (saying why), or first starts one it can (its activation: GNOME
  // Keyring ships a service file), and whose answer comes from the provider
  // itself, so that one that does not answer is found out here. No proxy (its
  // creation asks the bus twice and loads properties that nothing reads),
  // and no session: a key exchange costs round trips and work on both sides,
  // and only a secret needs one.
  Status Connect() override {
    if (!owner_.empty()) return {};
    if (!bus_) {
      // By its address, never through the library's own search, which
      // would start a bus where it finds none.
      auto found = FindSessionBus(env_, ThisProcess(), Inspect);
      if (!found) return Fail(found.error());
      ErrorOut error;
      GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
          found->address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, cancellable(), error.out());
      if (bus == nullptr) {
        if (g_cancellable_is_cancelled(cancellable())) return Fail(CallError(error));
        return Fail(messages::BusUnreachable(found->address, CallError(error).message()));
      }
      bus_.reset(bus);
      // What this program starts reaches the same bus.
      if (found->source != BusSource::kAddress) {
        child_env_.emplace(env_, found->address);
      }
    }
    ObjectPtr<GDBusMessage> ping(g_dbus_message_new_method_call(
        kServiceName, kServicePath, "org.freedesktop.DBus.Peer", "Ping"));
    ErrorOut error;
    ObjectPtr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
        bus_.get(), ping.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, cancellable(),
        error.out()));
    if (reply && g_dbus_message_to_gerror(reply.get(), error.out())) reply.reset();
    if (!reply) {
      // The bus's own answer when the service is missing: said plainly.
      gchar* name = error.get() != nullptr ? g_dbus_error_get_remote_error(error.get()) : nullptr;
      const bool no_owner =
          name != nullptr && std::find(kNoOwnerErrors.begin(), kNoOwnerErrors.end(),
                                       std::string_view(name)) != kNoOwnerErrors.end();
      g_free(name);
      if (no_owner) return Fail(messages::kNoProvider);
      return Fail(CallError(error));
    }
    const gchar* sender = g_dbus_message_get_sender(reply.get());
    if (sender == nullptr) return Fail("the Secret Service did not say who it is");
    owner_ = sender;
    return {};
  }

  Status OpenSession() override {
    if (drop_session_) {
      // libsecret keeps one session per service object and cannot drop it:
      // a new object (on the same connection) gets a new session.
      service_.reset();
      drop_session_ = false;
    }
    if (Status connected = Connect(); !connected) return connected;
    if (!service_) {
      // libsecret's object, for the key exchange and the secrets' encoding
      // only, made without being initialised: its initialisation asks the
      // bus for the service's owner, asks it to start the service, asks for
      // the owner again and loads every property (four calls, whatever
      // flags it is given), none of which the session needs. Its calls go
      // out on the process's connection, which Connect made.
      // It names the service, its path and interface itself (given again,
      // they would leak).
      service_.reset(static_cast<::SecretService*>(
          g_object_new(secret_service_get_type(), "g-connection", bus_.get(), nullptr)));
    }
    if (secret_service_get_session_algorithms(service_.get()) != nullptr) return {};
    ErrorOut error;
    if (!secret_service_ensure_session_sync(service_.get(), cancellable(), error.out())) {
      return Fail(CallError(error, DbusExchange::kOpenSession));
    }
    return {};
  }

  // The connection stays for the calls that carry no secret.
  void CloseSession() override { drop_session_ = true; }

  // The test hook: the provider closes the session, this side keeps it.
  bool CloseSessionOnProvider() {
    if (!service_) return false;
    const gchar* path = secret_service_get_session_dbus_path(service_.get());
    if (path == nullptr) return false;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), busName(), path, "org.freedesktop.Secret.Session", "Close", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    return reply != nullptr;
  }

  Result<std::vector<CollectionState>> Collections(bool with_items) override {
    auto paths = Property(kServicePath, kServiceInterface, "Collections");
    if (!paths) return Fail(paths.error());
    std::vector<CollectionState> collections;
    if (!g_variant_is_of_type(paths->get(), G_VARIANT_TYPE("ao"))) return collections;
    for (std::string& path : PathList(paths->get())) {
      collections.push_back({.path = std::move(path), .label = {}, .locked = false, .items = {}});
    }
    // With the items, each keyring's properties in one request (its items
    // and lock state among them); without, only its lock state, since the
    // others include the list of every item.
    Batch batch;
    std::vector<Batch::Slot*> slots;
    slots.reserve(collections.size());
    for (const CollectionState& c : collections) {
      slots.push_back(with_items ? &StartGetAll(batch, c.path, kCollectionInterface)
                                 : &StartGet(batch, c.path, kCollectionInterface, "Locked"));
    }
    batch.Wait();
    std::vector<CollectionState> present;
    for (std::size_t i = 0; i < collections.size(); ++i) {
      CollectionState& c = collections[i];
      auto value = FinishGet(*slots[i], with_items ? "(@a{sv})" : "(v)");
      if (!value && value.error().Is<ErrGone>()) continue;  // removed since it was listed
      if (!value) return Fail(value.error());
      VariantPtr locked(with_items ? g_variant_lookup_value(value->get(), "Locked", nullptr)
                                   : g_variant_ref(value->get()));
      c.locked = locked && g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN) &&
                 g_variant_get_boolean(locked.get());
      if (with_items) {
        VariantPtr items(g_variant_lookup_value(value->get(), "Items", G_VARIANT_TYPE("ao")));
        if (items) c.items = PathList(items.get());
        VariantPtr label(g_variant_lookup_value(value->get(), "Label", G_VARIANT_TYPE_STRING));
        if (label) c.label = g_variant_get_string(label.get(), nullptr);
      }
      present.push_back(std::move(c));
    }
    // Only a locked keyring's label is shown: asked for only then.
    if (!with_items) {
      Batch labels;
      std::vector<std::pair<CollectionState*, Batch::Slot*>> label_slots;
      for (CollectionState& c : present) {
        if (c.locked) {
          label_slots.emplace_back(&c, &StartGet(labels, c.path, kCollectionInterface, "Label"));
        }
      }
      labels.Wait();
      for (auto& [c, slot] : label_slots) {
        if (auto label = FinishGet(*slot);
            label && g_variant_is_of_type(label->get(), G_VARIANT_TYPE_STRING)) {
          c->label = g_variant_get_string(label->get(), nullptr);
        }
      }
    }
    return present;
  }

  Result<std::string> DefaultCollection() override {
    auto reply =
        Call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (!reply) return Fail(reply.error());
    const gchar* path = nullptr;
    g_variant_get(reply->get(), "(&o)", &path);
    return IsNone(path) ? std::string() : std::string(path);
  }

  Result<SearchResult> Search(const std::map<std::string, std::string>& attributes) override {
    auto reply = Call(kServicePath, kServiceInterface, "SearchItems",
                      g_variant_new("(@a{ss})", StringMap(attributes)), "(aoao)");
    if (!reply) return Fail(reply.error());
    VariantPtr unlocked(g_variant_get_child_value(reply->get(), 0));
    VariantPtr locked(g_variant_get_child_value(reply->get(), 1));
    return SearchResult{PathList(unlocked.get()), PathList(locked.get())};
  }

  Result<std::vector<ItemState>> Items(const ItemsQuery& query) override {
    Batch batch;
    GCancellable* cancel = cancellable();
    // The secrets first: one request for all of them, in the open session.
    // Sent here rather than through libsecret's call for it, which strips
    // the error's name: KeePassXC names a session it has lost only there.
    Batch::Slot* secrets_slot = nullptr;
    if (!query.secrets_of.empty()) {
      const gchar* session =
          service_ ? secret_service_get_session_dbus_path(service_.get()) : nullptr;
      if (session == nullptr) return Fail(SecretNotSent());
      secrets_slot = &batch.Add([this, &query, session, cancel](Batch::Slot& slot) {
        GVariantBuilder wanted;
        g_variant_builder_init(&wanted, G_VARIANT_TYPE("ao"));
        for (const std::string& path : query.secrets_of) {
          g_variant_builder_add(&wanted, "o", path.c_str());
        }
        g_dbus_connection_call(bus(), busName(), kServicePath, kServiceInterface, "GetSecrets",
                               g_variant_new("(aoo)", &wanted, session),
                               G_VARIANT_TYPE("(a{o(oayays)})"), G_DBUS_CALL_FLAGS_NONE, -1, cancel,
                               &Batch::Done, &slot);
      });
    }
    // Only the properties asked for, one request each: GNOME Keyring looks
    // the item up anew for each property it sends, so a GetAll costs more
    // than the two that are ever needed.
    const bool ask_locked = !query.locked.has_value();
    std::vector<std::pair<Batch::Slot*, Batch::Slot*>> property_slots;
    property_slots.reserve(query.paths.size());
    for (const std::string& path : query.paths) {
      property_slots.emplace_back(
          ask_locked ? &StartGet(batch, path, kItemInterface, "Locked") : nullptr,
          query.attributes ? &StartGet(batch, path, kItemInterface, "Attributes") : nullptr);
    }
    batch.Wait();
    // Path -> SecretValue; freeing the table wipes those not taken. A
    // secret the session cannot decrypt is left out.
    TablePtr secrets;
    if (secrets_slot != nullptr) {
      auto sent = FinishGet(*secrets_slot, "(@a{o(oayays)})");
      if (!sent) return Fail(sent.error());
      secrets.reset(g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                          [](gpointer v) { secret_value_unref(v); }));
      GVariantIter iter;
      g_variant_iter_init(&iter, sent->get());
      const gchar* path = nullptr;
      GVariant* encoded = nullptr;
      while (g_variant_iter_next(&iter, "{&o@(oayays)}", &path, &encoded)) {
        const VariantPtr owned(encoded);
        if (SecretValue* value = secret_service_decode_dbus_secret(service_.get(), encoded)) {
          g_hash_table_insert(secrets.get(), g_strdup(path), value);
        }
      }
    }
    std::vector<ItemState> items;
    items.reserve(query.paths.size());
    for (std::size_t i = 0; i < query.paths.size(); ++i) {
      const std::string& path = query.paths[i];
      ItemState item;
      item.path = path;
      // An item gone since it was named was not there.
      if (ask_locked) {
        auto locked = FinishGet(*property_slots[i].first);
        if (!locked && locked.error().Is<ErrGone>()) continue;
        if (!locked) return Fail(locked.error());
        item.locked = g_variant_is_of_type(locked->get(), G_VARIANT_TYPE_BOOLEAN) &&
                      g_variant_get_boolean(locked->get());
      } else {
        item.locked =
            std::find(query.locked->begin(), query.locked->end(), path) != query.locked->end();
      }
      if (query.attributes) {
        // A provider may keep a locked item's attributes to itself.
        auto attributes = FinishGet(*property_slots[i].second);
        if (!attributes && attributes.error().Is<ErrGone>()) continue;
        if (!attributes && !item.locked) return Fail(attributes.error());
        if (attributes && g_variant_is_of_type(attributes->get(), G_VARIANT_TYPE("a{ss}"))) {
          AddStrings(attributes->get(), item.attributes);
        }
      }
      if (secrets) {
        if (auto* stored =
                static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), path.c_str()))) {
          item.secret = std::make_unique<ValueBytes>(stored);
        }
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  Result<std::vector<std::map<std::string, std::string>>> ItemAttributes(
      std::span<const std::string> paths) override {
    Batch batch;
    std::vector<Batch::Slot*> slots;
    for (const std::string& path : paths) {
      slots.push_back(&StartGet(batch, path, kItemInterface, "Attributes"));
    }
    batch.Wait();
    std::vector<std::map<std::string, std::string>> items;
    items.reserve(paths.size());
    for (Batch::Slot* slot : slots) {
      auto value = FinishGet(*slot);
      if (!value && value.error().Is<ErrGone>()) continue;  // removed since it was listed
      if (!value) return Fail(value.error());
      auto& attributes = items.emplace_back();
      if (g_variant_is_of_type(value->get(), G_VARIANT_TYPE("a{ss}"))) {
        AddStrings(value->get(), attributes);
      }
    }
    return items;
  }

  Result<std::vector<ItemTimes>> Times(std::span<const std::string> paths) override {
    Batch batch;
    std::vector<std::pair<Batch::Slot*, Batch::Slot*>> slots;
    slots.reserve(paths.size());
    for (const std::string& path : paths) {
      slots.emplace_back(&StartGet(batch, path, kItemInterface, "Modified"),
                         &StartGet(batch, path, kItemInterface, "Created"));
    }
    batch.Wait();
    if (g_cancellable_is_cancelled(cancellable())) return Fail("the call was cancelled");
    // A provider that does not keep a time says nothing of it: 0.
    const auto seconds = [this](Batch::Slot& slot) -> std::uint64_t {
      auto value = FinishGet(slot);
      if (!value || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_UINT64)) return 0;
      return g_variant_get_uint64(value->get());
    };
    std::vector<ItemTimes> times;
    times.reserve(paths.size());
    for (auto& [modified, created] : slots) {
      times.push_back({.modified = seconds(*modified), .created = seconds(*created)});
    }
    return times;
  }

  Result<Change> Unlock(std::span<const std::string> paths) override {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const std::string& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
    auto reply =
        Call(kServicePath, kServiceInterface, "Unlock", g_variant_new("(ao)", &builder), "(aoo)");
    if (!reply) return Fail(reply.error());
    const gchar* prompt = nullptr;
    g_variant_get_child(reply->get(), 1, "&o", &prompt);
    return Change{{}, IsNone(prompt) ? std::string() : std::string(prompt)};
  }

  // The prompt's Completed signal is delivered to a main context of the
  // prompt's own, which only WaitPrompt runs. Only the service may send it:
  // the bus gives every signal the unique name of the connection that sent
  // it, so the subscription names the service's, the one that answered
  // Connect (a well-known name as the sender is matched only by newer GLib,
  // and only once it has looked the owner up), and any other program's
  // "accepted" never arrives.
  Status ShowPrompt(const std::string& prompt) override {
    EndPrompt();
    prompt_ = std::make_unique<PendingPrompt>();
    prompt_->context = g_main_context_new();
    g_main_context_push_thread_default(prompt_->context);
    prompt_->subscription = g_dbus_connection_signal_subscribe(
        bus(), busName(), kPromptInterface, "Completed", prompt.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PendingPrompt::Completed, prompt_.get(), nullptr);
    g_main_context_pop_thread_default(prompt_->context);
    // No window of ours to attach a dialog to: an empty window id.
    auto shown = Call(prompt, kPromptInterface, "Prompt", g_variant_new("(s)", ""), "()");
    if (!shown) return Fail(shown.error());
    return {};
  }

  Result<PromptAnswer> WaitPrompt(std::chrono::milliseconds limit) override {
    if (!prompt_) return Fail("no prompt is shown");
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!prompt_->done) {
      if (g_cancellable_is_cancelled(cancellable())) return Fail("the wait was cancelled");
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return PromptAnswer{};
      // Wakes at least every tenth of a second to see a cancellation.
      GSource* tick = g_timeout_source_new(static_cast<guint>(std::min<long>(left.count(), 100)));
      g_source_set_callback(
          tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(tick, prompt_->context);
      g_main_context_iteration(prompt_->context, TRUE);
      g_source_destroy(tick);
      g_source_unref(tick);
    }
    return prompt_->answer;
  }

  void Dismiss(const std::string& prompt) override {
    // Also after the operation was cancelled; tidying up only: a short wait,
    // and nothing depends on the answer.
    VariantPtr reply(g_dbus_connection_call_sync(bus(), busName(), prompt.c_str(), kPromptInterface,
                                                 "Dismiss", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    EndPrompt();
  }

  Result<Change> CreateItem(const std::string& collection,
                            const std::map<std::string, std::string>& attributes,
                            const std::string& label, std::string_view secret,
                            Placement placement) override {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          StringMap(attributes));
    // The value copies the password into memory that is wiped when freed,
    // and the session encrypts it for the wire.
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GVariant* encoded = secret_service_encode_dbus_secret(service_.get(), value.get());
    if (encoded == nullptr) return Fail(SecretNotEncoded());
    // Beside, as a rule: KeePassXC asks a person to confirm a write in place
    // of an entry it has not let this program at, and an item written over
    // may be one another program has just written.
    const gboolean replace = placement == Placement::kInPlace ? TRUE : FALSE;
    auto reply = Call(collection, kCollectionInterface, "CreateItem",
                      g_variant_new("(a{sv}@(oayays)b)", &properties, encoded, replace), "(oo)");
    if (!reply) return Fail(reply.error());
    const gchar* item = nullptr;
    const gchar* prompt = nullptr;
    g_variant_get(reply->get(), "(&o&o)", &item, &prompt);
    return Change{IsNone(item) ? std::string() : std::string(item),
                  IsNone(prompt) ? std::string() : std::string(prompt)};
  }

  Result<std::string> DeleteItem(const std::string& path) override {
    auto reply = Call(path, kItemInterface, "Delete", nullptr, "(o)");
    if (!reply) return Fail(reply.error());
    const gchar* prompt = nullptr;
    g_variant_get(reply->get(), "(&o)", &prompt);
    return IsNone(prompt) ? std::string() : std::string(prompt);
  }

  // The bus queues those who ask for a name it has given, and tells each
  // with NameAcquired when its turn comes; the subscription is made before
  // the request, so that the signal cannot pass by unseen.
  Result<bool> TakeTurn(const std::string& name, std::chrono::milliseconds limit) override {
    struct Wait {
      const std::string& name;
      bool acquired = false;
      static void Acquired(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
        auto* self = static_cast<Wait*>(data);
        const gchar* got = nullptr;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
        g_variant_get(parameters, "(&s)", &got);
        if (self->name == got) self->acquired = true;
      }
    } wait{name};
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus(), kBusName, kBusName, "NameAcquired", kBusPath, name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
        &Wait::Acquired, &wait, nullptr);
    g_main_context_pop_thread_default(context);
    const auto end = [&] {
      g_dbus_connection_signal_unsubscribe(bus(), subscription);
      // Runs what the subscription left queued, then lets it go.
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_unref(context);
    };
    // Flags 0: queued behind the holder, never taking it from them.
    ErrorOut error;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), kBusName, kBusPath, kBusName, "RequestName", g_variant_new("(su)", name.c_str(), 0U),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable(), error.out()));
    if (!reply) {
      end();
      return Fail(CallError(error));
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    constexpr guint32 kPrimaryOwner = 1;
    constexpr guint32 kAlreadyOwner = 4;
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      end();
      return true;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    bool cancelled = false;
    while (!wait.acquired) {
      cancelled = g_cancellable_is_cancelled(cancellable());
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (cancelled || left.count() <= 0) break;
      // Wakes at least every tenth of a second to see a cancellation.
      GSource* tick = g_timeout_source_new(static_cast<guint>(std::min<long>(left.count(), 100)));
      g_source_set_callback(
          tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(tick, context);
      g_main_context_iteration(context, TRUE);
      g_source_destroy(tick);
      g_source_unref(tick);
    }
    end();
    if (wait.acquired) return true;
    // Out of the queue, or given back if it came just now.
    GiveTurn(name);
    if (cancelled) return Fail("the wait was cancelled");
    return false;
  }

  void GiveTurn(const std::string& name) override {
    // Also after the operation was cancelled: a short wait of its own.
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), kBusName, kBusPath, kBusName, "ReleaseName", g_variant_new("(s)", name.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  }

  // Asked of the bus once per process.
  std::string Provider() override {
    if (owner_.empty()) return {};
    if (provider_) return *provider_;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", owner_.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable(), nullptr));
    if (!reply) return {};
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    provider_ = ec ? std::string() : exe.filename().string();
    return *provider_;
  }

  Result<bool> StartProgram(const std::string& program) override {
    const platform::Environment& env =
        child_env_ ? static_cast<const platform::Environment&>(*child_env_) : env_;
    if (auto started = platform::StartOnPath(env, program, {}); !started) {
      if (started.error().Is<platform::ErrNotOnPath>()) return false;
      return Fail(started.error());
    }
    return true;
  }

 private:
  GCancellable* cancellable() {
    std::lock_guard lock(mutex_);
    return cancellable_.get();
  }
  GDBusConnection* bus() const { return bus_.get(); }
  // Every call goes to the connection that answered Connect's Ping.
  const gchar* busName() const { return owner_.c_str(); }

  // One method call on the service, `reply_type` checked.
  Result<VariantPtr> Call(const std::string& path, const char* interface, const char* method,
                          GVariant* args, const char* reply_type) {
    ErrorOut error;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus(), busName(), path.c_str(), interface, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable(), error.out()));
    if (!reply) return Fail(CallError(error));
    return reply;
  }

  // One property, read afresh.
  Result<VariantPtr> Property(const std::string& path, const char* interface, const char* name) {
    auto reply =
        Call(path, kPropertiesInterface, "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return Fail(reply.error());
    GVariant* value = nullptr;
    g_variant_get(reply->get(), "(v)", &value);
    return VariantPtr(value);
  }

  Batch::Slot& StartGet(Batch& batch, const std::string& path, const char* interface,
                        const char* name) {
    GCancellable* cancel = cancellable();
    return batch.Add([this, &path, interface, name, cancel](Batch::Slot& slot) {
      g_dbus_connection_call(bus(), busName(), path.c_str(), kPropertiesInterface, "Get",
                             g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                             G_DBUS_CALL_FLAGS_NONE, -1, cancel, &Batch::Done, &slot);
    });
  }

  // All of an object's properties of `interface`, as one a{sv}.
  Batch::Slot& StartGetAll(Batch& batch, const std::string& path, const char* interface) {
    GCancellable* cancel = cancellable();
    return batch.Add([this, &path, interface, cancel](Batch::Slot& slot) {
      g_dbus_connection_call(bus(), busName(), path.c_str(), kPropertiesInterface, "GetAll",
                             g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"),
                             G_DBUS_CALL_FLAGS_NONE, -1, cancel, &Batch::Done, &slot);
    });
  }

  // The value a Get (`form` "(v)"), a GetAll ("(@a{sv})") or a GetSecrets
  // ("(@a{o(oayays)})") sent.
  Result<VariantPtr> FinishGet(Batch::Slot& slot, const char* form = "(v)") {
    ErrorOut error;
    VariantPtr reply(g_dbus_connection_call_finish(bus(), slot.result.get(), error.out()));
    if (!reply) return Fail(CallError(error));
    GVariant* value = nullptr;
    g_variant_get(reply.get(), form, &value);
    return VariantPtr(value);
  }

  // The prompt shown last, until it is answered and the next one shown.
  struct PendingPrompt {
    GMainContext* context = nullptr;
    guint subscription = 0;
    bool done = false;
    PromptAnswer answer;

    static void Completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
      auto* self = static_cast<PendingPrompt*>(data);
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
      gboolean dismissed = FALSE;
      GVariant* raw = nullptr;
      g_variant_get(parameters, "(bv)", &dismissed, &raw);
      VariantPtr result(raw);
      self->done = true;
      self->answer.state = dismissed ? PromptAnswer::kDismissed : PromptAnswer::kAccepted;
      if (dismissed) return;
      if (g_variant_is_of_type(raw, G_VARIANT_TYPE_OBJECT_PATH)) {
        const gchar* path = g_variant_get_string(raw, nullptr);
        if (!IsNone(path)) self->answer.paths.emplace_back(path);
      } else if (g_variant_is_of_type(raw, G_VARIANT_TYPE("ao"))) {
        self->answer.paths = PathList(raw);
      }
    }
  };

  void EndPrompt() {
    if (!prompt_) return;
    g_dbus_connection_signal_unsubscribe(bus(), prompt_->subscription);
    g_main_context_unref(prompt_->context);
    prompt_.reset();
  }

  const platform::Environment& env_;
  // env_ with the bus found, when env_ did not name it.
  std::optional<EnvironmentWithBus> child_env_;
  std::unique_ptr<PendingPrompt> prompt_;
  std::mutex mutex_;
  ObjectPtr<GCancellable> cancellable_;
  ObjectPtr<GDBusConnection> bus_;
  std::string owner_;  // the service's unique bus name, once connected
  std::optional<std::string> provider_;
  ObjectPtr<::SecretService> service_;  // for the session, once one is needed
  bool drop_session_ = false;           // the next OpenSession makes a new one
};

}  // namespace

std::unique_ptr<SecretServiceApi> NewDbusSecretServiceApi(const platform::Environment& env) {
  return std::make_unique<DbusApi>(env);
}

bool CloseSessionOnProvider(SecretServiceApi& api) {
  auto* dbus = dynamic_cast<DbusApi*>(&api);
  return dbus != nullptr && dbus->CloseSessionOnProvider();
}

// Here, beside the calls it makes: the rules build on every platform.
SecretService::SecretService(const platform::Environment& env, Interaction interaction,
                             std::chrono::milliseconds time_limit)
    : owned_api_(NewDbusSecretServiceApi(env)),
      api_(*owned_api_),
      interaction_(interaction),
      time_limit_(time_limit),
      person_time_limit_(kPersonTimeLimit),
      watchdog_(std::make_unique<Watchdog>()) {}

}  // namespace quorvel::backend

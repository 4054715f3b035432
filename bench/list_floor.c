// The floor for `quorvel list` on Linux: the least any program can ask of a
// Secret Service to name every item's service. The service's collections,
// each one's items, then each item's Attributes property, at most 64
// requests in flight (as quorvel sends them), and the `service` values on
// stdout, unsorted. No session for secrets, no lock checks, no command line.
// (A search for all items would be one request less, but KeePassXC finds
// nothing for an empty search.) What quorvel costs
// beyond this program is what it adds; what this program costs as the store
// grows is the provider's.
//   list_floor
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

enum { kInFlight = 64 };

static GDBusConnection* bus;
static GPtrArray* paths;
static guint next, in_flight;

static void Start(void);

static void Done(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  GError* error = NULL;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == NULL) {
    fprintf(stderr, "list_floor: %s\n", error->message);
    exit(1);
  }
  GVariant* value = NULL;
  g_variant_get(reply, "(v)", &value);
  const gchar* service = NULL;
  if (g_variant_lookup(value, "service", "&s", &service)) printf("%s\n", service);
  g_variant_unref(value);
  g_variant_unref(reply);
  --in_flight;
  Start();
}

static void Start(void) {
  while (in_flight < kInFlight && next < paths->len) {
    ++in_flight;
    g_dbus_connection_call(bus, "org.freedesktop.secrets", g_ptr_array_index(paths, next++),
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, Done, NULL);
  }
}

// A property as a variant, or exits saying why.
static GVariant* Property(const char* path, const char* interface, const char* name) {
  GError* error = NULL;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
      NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "list_floor: %s\n", error->message);
    exit(1);
  }
  GVariant* value = NULL;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

int main(void) {
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "list_floor: %s\n", error->message);
    return 1;
  }
  paths = g_ptr_array_new_with_free_func(g_free);
  GVariant* collections =
      Property("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Collections");
  GVariantIter each;
  const gchar* collection = NULL;
  g_variant_iter_init(&each, collections);
  while (g_variant_iter_next(&each, "&o", &collection)) {
    GVariant* items = Property(collection, "org.freedesktop.Secret.Collection", "Items");
    GVariantIter item;
    const gchar* path = NULL;
    g_variant_iter_init(&item, items);
    while (g_variant_iter_next(&item, "&o", &path)) g_ptr_array_add(paths, g_strdup(path));
    g_variant_unref(items);
  }
  g_variant_unref(collections);
  Start();
  while (in_flight > 0) g_main_context_iteration(NULL, TRUE);
  g_ptr_array_unref(paths);
  g_object_unref(bus);
  return 0;
}

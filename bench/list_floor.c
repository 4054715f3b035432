// The floor for `quorvel list` on Linux: the least any program can ask of a
// Secret Service to name every item's service. One search for all items,
// then each item's Attributes property, at most 64 requests in flight (as
// quorvel sends them), and the `service` values on stdout, unsorted. No
// session for secrets, no lock checks, no command line. What quorvel costs
// beyond this program is what it adds; what this program costs as the store
// grows is the provider's.
//   list_floor
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

enum { kInFlight = 64 };

static GDBusConnection* bus;
static gchar** paths;
static guint count, next, in_flight;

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
  while (in_flight < kInFlight && next < count) {
    ++in_flight;
    g_dbus_connection_call(bus, "org.freedesktop.secrets", paths[next++],
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, Done, NULL);
  }
}

int main(void) {
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "list_floor: %s\n", error->message);
    return 1;
  }
  GVariantBuilder none;
  g_variant_builder_init(&none, G_VARIANT_TYPE("a{ss}"));
  GVariant* found = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "SearchItems", g_variant_new("(a{ss})", &none), G_VARIANT_TYPE("(aoao)"),
      G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  if (found == NULL) {
    fprintf(stderr, "list_floor: %s\n", error->message);
    return 1;
  }
  g_variant_get(found, "(^aoao)", &paths, NULL);
  count = g_strv_length(paths);
  Start();
  while (in_flight > 0) g_main_context_iteration(NULL, TRUE);
  g_strfreev(paths);
  g_variant_unref(found);
  g_object_unref(bus);
  return 0;
}

// Test-only: puts raw items into the private Secret Service of
// tests/keyring/with-keyring (or with-keepassxc, with-kwallet) and shows what is there, so that
// tests can see the keyring as other programs leave it.
//   keyringtool load   removes every item of every unlocked keyring, then
//                      writes one item per line of standard input into the
//                      default keyring:
//                        xLABEL xSECRET [xNAME xVALUE]...
//                      (space-separated; each field is "x" and the hex digits
//                      of its bytes; attribute names and values are UTF-8)
//   keyringtool dump   one line per item of every keyring, in the same form
//                      after a first field that says whether it is locked,
//                        locked|unlocked xLABEL xSECRET-or-"-" [xNAME xVALUE]...
//                      attributes sorted by name, lines sorted; a locked
//                      item's secret is "-"
// It refuses to run anywhere but inside those fixtures: it empties the keyring.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend/glib_owners_linux.h"

namespace {

using quorvel::glib::CharsPtr;
using quorvel::glib::ErrorOut;
using quorvel::glib::ObjectList;
using quorvel::glib::ObjectPtr;
using quorvel::glib::TablePtr;
using quorvel::glib::ValuePtr;

[[noreturn]] void Die(const std::string& what) {
  std::cerr << "keyringtool: " << what << "\n";
  std::exit(1);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> Unhex(const std::string& field) {
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 1; i < field.size(); i += 2) {
    const int hi = value(field[i]);
    const int lo = value(field[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Only the bus that a fixture made: its socket lies in its own throwaway
// runtime directory. Anything else may be a user's real keyring.
void RequirePrivateKeyring() {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  if (Env("QUORVEL_TEST_KEYRING").empty() ||
      (runtime.find("/quorvel-keyring.") == std::string::npos &&
       runtime.find("/quorvel-keepassxc.") == std::string::npos &&
       runtime.find("/quorvel-kwallet.") == std::string::npos) ||
      Env("DBUS_SESSION_BUS_ADDRESS") != "unix:path=" + runtime + "/bus") {
    Die("refusing to touch a keyring that tests/keyring/with-keyring, with-keepassxc or "
        "with-kwallet did not make");
  }
}

ObjectPtr<SecretService> Connect() {
  ErrorOut error;
  // libsecret's flags are meant to be combined, into values its enum does not list.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  const auto flags = static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                                     SECRET_SERVICE_LOAD_COLLECTIONS);
  SecretService* service = secret_service_get_sync(flags, nullptr, error.out());
  if (service == nullptr) Die("cannot reach the Secret Service: " + error.message());
  return ObjectPtr<SecretService>(service);
}

// Every item of `collection`, loaded.
ObjectList Items(SecretCollection* collection) {
  ErrorOut error;
  if (!secret_collection_load_items_sync(collection, nullptr, error.out())) {
    Die("cannot load the items of a keyring: " + error.message());
  }
  return ObjectList(secret_collection_get_items(collection));
}

void Clear(SecretService* service) {
  ObjectList collections(secret_service_get_collections(service));
  for (GList* c = collections.get(); c != nullptr; c = c->next) {
    auto* collection = static_cast<SecretCollection*>(c->data);
    if (secret_collection_get_locked(collection)) continue;
    ObjectList items = Items(collection);
    for (GList* i = items.get(); i != nullptr; i = i->next) {
      ErrorOut error;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(i->data), nullptr, error.out())) {
        Die("cannot delete an item: " + error.message());
      }
    }
  }
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

void Load(SecretService* service) {
  Clear(service);
  ErrorOut error;
  ObjectPtr<SecretCollection> keyring(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (!keyring) Die("no default keyring: " + error.message());
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    const std::vector<std::string> fields = Fields(line);
    std::vector<std::string> values;
    for (const std::string& field : fields) {
      auto value = Unhex(field);
      if (!value) Die("line " + std::to_string(number) + ": not an x-field: " + field);
      values.push_back(*value);
    }
    if (values.size() < 2 || values.size() % 2 != 0) {
      Die("line " + std::to_string(number) + ": expected xLABEL xSECRET [xNAME xVALUE]...");
    }
    // D-Bus carries the label and the attributes as strings: UTF-8, no NUL.
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i == 1) continue;
      if (!g_utf8_validate(values[i].data(), static_cast<gssize>(values[i].size()), nullptr)) {
        Die("line " + std::to_string(number) + ": field " + std::to_string(i + 1) +
            " is not UTF-8 text without NUL");
      }
    }
    TablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    for (std::size_t i = 2; i < values.size(); i += 2) {
      g_hash_table_insert(attributes.get(), values[i].data(), values[i + 1].data());
    }
    ValuePtr secret(
        secret_value_new(values[1].data(), static_cast<gssize>(values[1].size()), "text/plain"));
    ErrorOut created;
    ObjectPtr<SecretItem> item(
        secret_item_create_sync(keyring.get(), nullptr, attributes.get(), values[0].c_str(),
                                secret.get(), SECRET_ITEM_CREATE_NONE, nullptr, created.out()));
    if (!item) Die("line " + std::to_string(number) + ": " + created.message());
  }
}

void Dump(SecretService* service) {
  std::vector<std::string> lines;
  ObjectList collections(secret_service_get_collections(service));
  for (GList* c = collections.get(); c != nullptr; c = c->next) {
    ObjectList items = Items(static_cast<SecretCollection*>(c->data));
    for (GList* i = items.get(); i != nullptr; i = i->next) {
      auto* item = static_cast<SecretItem*>(i->data);
      const bool locked = secret_item_get_locked(item);
      CharsPtr label(secret_item_get_label(item));
      std::string line = locked ? "locked" : "unlocked";
      line.append(" ").append(Hex(label ? label.get() : "")).append(" ");
      if (locked) {
        line += "-";
      } else {
        ErrorOut error;
        if (!secret_item_load_secret_sync(item, nullptr, error.out())) {
          Die("cannot read a secret: " + error.message());
        }
        ValuePtr value(secret_item_get_secret(item));
        gsize size = 0;
        const gchar* bytes = value ? secret_value_get(value.get(), &size) : "";
        line += Hex(std::string(bytes, size));
      }
      TablePtr attributes(secret_item_get_attributes(item));
      std::map<std::string, std::string> sorted;
      GHashTableIter iter;
      gpointer name = nullptr;
      gpointer value = nullptr;
      g_hash_table_iter_init(&iter, attributes.get());
      while (g_hash_table_iter_next(&iter, &name, &value)) {
        sorted[static_cast<const char*>(name)] = static_cast<const char*>(value);
      }
      for (const auto& [n, v] : sorted) line.append(" ").append(Hex(n)).append(" ").append(Hex(v));
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::cout << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 2 ? argv[1] : "";
  if (command != "load" && command != "dump") {
    std::cerr << "usage: keyringtool load|dump\n";
    return 2;
  }
  RequirePrivateKeyring();
  ObjectPtr<SecretService> service = Connect();
  if (command == "load") {
    Load(service.get());
  } else {
    Dump(service.get());
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

#include <libsecret/secret.h>

#include <memory>

#include "platform/credential_store.h"

namespace kavri {
namespace {

constexpr const char* kItemLabel = "KAVRI SELECT ERP device token";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Takes ownership of a GError and throws its text.
[[noreturn]] void throw_service_error(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "Secret Service call failed";
  g_clear_error(&error);
  throw CredentialError(text);
}

// The item is found by these two attributes alone, with no schema name, so an item written by
// another program (secret-tool, for one) under the same service and account is the same item.
// The address, when given, is a third attribute; `address` must outlive the table.
AttributesPtr item_attributes(const std::optional<std::string>& address = std::nullopt) {
  AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                      const_cast<char*>(kCredentialService));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                      const_cast<char*>(kCredentialAccount));
  if (address) {
    g_hash_table_insert(attributes.get(), const_cast<char*>(kCredentialAddressAttribute),
                        const_cast<char*>(address->c_str()));
  }
  return attributes;
}

// The ERP base URL an item was saved for, if any.
std::optional<std::string> item_address(SecretItem* item) {
  AttributesPtr attributes(secret_item_get_attributes(item));
  if (!attributes) return std::nullopt;
  auto* address =
      static_cast<const char*>(g_hash_table_lookup(attributes.get(), kCredentialAddressAttribute));
  return address == nullptr ? std::nullopt : std::optional<std::string>(address);
}

ServicePtr connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) throw_service_error(error);
  return ServicePtr(service);
}

// The matching items, first the one a lookup would answer. Locked items are unlocked when the
// service can (on a desktop it asks the user); those it cannot unlock come back locked.
struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

void find_items(SecretService* service, SecretSearchFlags flags, ItemList& found) {
  GError* error = nullptr;
  AttributesPtr attributes = item_attributes();
  auto all = static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  found.items =
      secret_service_search_sync(service, nullptr, attributes.get(), all, nullptr, &error);
  if (error != nullptr) throw_service_error(error);
}

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  void store(std::string_view secret, const std::optional<std::string>& address) override {
    ServicePtr service = connect();
    ItemList found;
    find_items(service.get(), SECRET_SEARCH_NONE, found);
    // libsecret copies the bytes into its own secure memory, wiped when the value is released.
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* error = nullptr;
    for (GList* entry = found.items; entry != nullptr; entry = entry->next) {
      auto* item = SECRET_ITEM(entry->data);
      if (item_address(item) != address) continue;
      // An existing item keeps its place, label and address; only its secret is replaced.
      if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
        throw_service_error(error);
      }
      return;
    }
    if (!secret_service_store_sync(service.get(), nullptr, item_attributes(address).get(),
                                   SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(), nullptr,
                                   &error)) {
      throw_service_error(error);
    }
  }

  std::vector<StoredCredential> load_all() override {
    ServicePtr service = connect();
    ItemList found;
    find_items(service.get(), SECRET_SEARCH_LOAD_SECRETS, found);
    std::vector<StoredCredential> stored;
    for (GList* entry = found.items; entry != nullptr; entry = entry->next) {
      auto* item = SECRET_ITEM(entry->data);
      if (secret_item_get_locked(item)) throw CredentialError("Cannot get secret of a locked item");
      ValuePtr value(secret_item_get_secret(item));
      if (!value) throw CredentialError("Cannot get secret of the item");
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      StoredCredential& credential = stored.emplace_back();
      credential.secret.assign(bytes, length);
      credential.address = item_address(item);
    }
    return stored;
  }

  bool remove() override {
    ServicePtr service = connect();
    ItemList found;
    find_items(service.get(), SECRET_SEARCH_NONE, found);
    for (GList* entry = found.items; entry != nullptr; entry = entry->next) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(SECRET_ITEM(entry->data), nullptr, &error)) {
        throw_service_error(error);
      }
    }
    return found.items != nullptr;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<SecretServiceCredentialStore>();
}

}  // namespace kavri

#include <libsecret/secret.h>

#include "platform/credential_store.h"

namespace kavri {
namespace {

constexpr const char* kItemLabel = "KAVRI SELECT ERP device token";

// Attributes are matched exactly; no schema name is stored, so any program that looks the item
// up by service and account (secret-tool, for one) finds it.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {"cn.kavri.select.DeviceToken",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of a GError and throws its text.
[[noreturn]] void throw_service_error(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "Secret Service call failed";
  g_clear_error(&error);
  throw CredentialError(text);
}

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  void store(std::string_view secret) override {
    // libsecret copies the bytes into its own secure memory, wiped when the value is released.
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, kItemLabel, value, nullptr, &error, "service",
        kCredentialService, "account", kCredentialAccount, nullptr);
    secret_value_unref(value);
    if (!stored) throw_service_error(error);
  }

  std::optional<std::string> load() override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(token_schema(), nullptr, &error,
                                                            "service", kCredentialService,
                                                            "account", kCredentialAccount, nullptr);
    if (error != nullptr) throw_service_error(error);
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> secret(std::in_place, bytes, length);
    secret_value_unref(value);
    return secret;
  }

  bool remove() override {
    GError* error = nullptr;
    gboolean removed =
        secret_password_clear_sync(token_schema(), nullptr, &error, "service", kCredentialService,
                                   "account", kCredentialAccount, nullptr);
    if (error != nullptr) throw_service_error(error);
    return removed;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_credential_store() {
  return std::make_unique<SecretServiceCredentialStore>();
}

}  // namespace kavri

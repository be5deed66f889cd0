#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavri {

// A failure of the system's credential service, with the service's own text.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one item that holds the ERP device token in the user's credential service (the Secret
// Service on Linux, the keychain on macOS): service "cn.kavri.select", account
// "erp-device-token". There is no fallback: when the service cannot be reached the calls throw,
// and the token is never written anywhere else.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Replaces the item's secret, or creates the item in the default collection.
  virtual void store(std::string_view secret) = 0;
  // The item's secret bytes, or nothing when there is no item. The caller wipes the text.
  virtual std::optional<std::string> load() = 0;
  // Deletes the item; false when there was none.
  virtual bool remove() = 0;
};

inline constexpr const char* kCredentialService = "cn.kavri.select";
inline constexpr const char* kCredentialAccount = "erp-device-token";

// The Secret Service implementation (libsecret).
std::unique_ptr<CredentialStore> make_secret_service_credential_store();

}  // namespace kavri

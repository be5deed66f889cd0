#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

// A failure of the system's credential service, with the service's own text.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One item: a device token and the ERP base URL it was saved for (none for an item written
// before addresses were kept, or by another program).
struct StoredCredential {
  std::string secret;  // the caller wipes it
  std::optional<std::string> address;
};

// The items that hold ERP device tokens in the user's credential service (the Secret Service on
// Linux, the keychain on macOS): service "cn.kavri.select", account "erp-device-token", one item
// per ERP base URL. There is no fallback: when the service cannot be reached the calls throw,
// and a token is never written anywhere else.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Replaces the secret of the item for `address` (the item without one, for none), or creates
  // that item in the default collection. No other item changes.
  virtual void store(std::string_view secret, const std::optional<std::string>& address) = 0;
  // Every item's secret and address; the one a lookup by service and account finds first leads.
  virtual std::vector<StoredCredential> load_all() = 0;
  // Deletes every item; false when there was none.
  virtual bool remove() = 0;
};

inline constexpr const char* kCredentialService = "cn.kavri.select";
inline constexpr const char* kCredentialAccount = "erp-device-token";
// The item's attribute that names the ERP base URL the token was saved for.
inline constexpr const char* kCredentialAddressAttribute = "erp-base-url";

// The system's credential store, chosen by the platform build: the Secret Service (libsecret) on
// Linux. Callers never name an implementation, so a port replaces this factory and nothing else.
std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace kavri

// The ERP device token in the user's credential service: "store_erp_device_token",
// "load_erp_device_token", "describe_erp_device_tokens" and "delete_erp_device_token". No lock of
// the application state is taken and the store is not touched; each token lives only in the
// credential service, beside the ERP base URL it was saved for, and is answered only for that one.

#include <algorithm>
#include <vector>

#include "base/app_error.h"
#include "base/unicode_text.h"
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/secret_text.h"
#include "platform/credential_store.h"

namespace kavri {
namespace {

constexpr std::size_t kMinimumTokenLength = KAVRI_MIN_DEVICE_TOKEN_LENGTH;
constexpr const char* kNotFound = "No matching credential found";
constexpr const char* kNotUtf8 = "Password data is not valid UTF-8";
constexpr const char* kOtherAddress = "DEVICE_TOKEN_FOR_OTHER_ERP";

bool token_is_valid(std::string_view token) {
  std::optional<std::size_t> length = count_scalar_values(token);
  return length && *length >= kMinimumTokenLength && !contains_white_space(token);
}

CredentialStore& credentials(CommandContext& context) {
  if (!context.state.credentials) throw AppError::credential("no credential service configured");
  return *context.state.credentials;
}

Json store_erp_device_token(CommandContext& context, Json& args) {
  SecretText token = take_secret_argument("store_erp_device_token", args, "token");
  std::optional<std::string> address =
      ArgReader("store_erp_device_token", args).optional_http_url("erpBaseUrl");
  if (!token_is_valid(token.view())) throw AppError::credential("DEVICE_TOKEN_INVALID");
  try {
    credentials(context).store(token.view(), address);
  } catch (const CredentialError& error) {
    throw AppError::credential(error.what());
  }
  return nullptr;
}

// Every stored item, each token in a text that is wiped when it goes.
struct LoadedCredential {
  SecretText token;
  std::optional<std::string> address;
};

std::vector<LoadedCredential> load_credentials(CommandContext& context) {
  std::vector<StoredCredential> stored;
  try {
    stored = credentials(context).load_all();
  } catch (const CredentialError& error) {
    throw AppError::credential(error.what());
  }
  std::vector<LoadedCredential> loaded;
  loaded.reserve(stored.size());
  for (StoredCredential& item : stored) {
    loaded.push_back({SecretText(std::move(item.secret)), std::move(item.address)});
  }
  return loaded;
}

// With `erpBaseUrl`, the token saved for exactly that address: a token never goes to an ERP it
// was not given for. Without, the first one found (a kiosk's only one).
Json load_erp_device_token(CommandContext& context, Json& args) {
  std::optional<std::string> address =
      ArgReader("load_erp_device_token", args).optional_http_url("erpBaseUrl");
  std::vector<LoadedCredential> loaded = load_credentials(context);
  if (loaded.empty()) throw AppError::credential(kNotFound);
  auto match =
      address ? std::find_if(loaded.begin(), loaded.end(),
                             [&](const LoadedCredential& item) { return item.address == address; })
              : loaded.begin();
  if (match == loaded.end()) throw AppError::credential(kOtherAddress);
  if (!count_scalar_values(match->token.view())) throw AppError::credential(kNotUtf8);
  return std::string(match->token.view());
}

// The last four characters of a token, for staff to recognise it by.
std::string last_four(std::string_view token) {
  std::size_t start = token.size();
  for (int characters = 0; characters < 4 && start > 0; ++characters) {
    do --start;  // back over continuation bytes to the character's first byte
    while (start > 0 && (static_cast<unsigned char>(token[start]) & 0xC0) == 0x80);
  }
  return std::string(token.substr(start));
}

// What staff may see of the stored tokens: the address each is for and its last four characters.
Json describe_erp_device_tokens(CommandContext& context, Json& args) {
  ArgReader reader("describe_erp_device_tokens", args);  // refuses anything but an object
  Json described = Json::array();
  for (const LoadedCredential& item : load_credentials(context)) {
    if (!count_scalar_values(item.token.view())) throw AppError::credential(kNotUtf8);
    described.push_back({{"erpBaseUrl", item.address ? Json(*item.address) : Json(nullptr)},
                         {"lastFour", last_four(item.token.view())}});
  }
  return described;
}

Json delete_erp_device_token(CommandContext& context, Json&) {
  bool removed = false;
  try {
    removed = credentials(context).remove();
  } catch (const CredentialError& error) {
    throw AppError::credential(error.what());
  }
  if (!removed) throw AppError::credential(kNotFound);
  return nullptr;
}

}  // namespace

void register_credential_commands(Dispatcher& dispatcher) {
  dispatcher.add("store_erp_device_token", store_erp_device_token);
  dispatcher.add("load_erp_device_token", load_erp_device_token);
  dispatcher.add("describe_erp_device_tokens", describe_erp_device_tokens);
  dispatcher.add("delete_erp_device_token", delete_erp_device_token);
}

}  // namespace kavri

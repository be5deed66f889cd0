// The ERP device token in the user's credential service: "store_erp_device_token",
// "load_erp_device_token" and "delete_erp_device_token". No lock of the application state is
// taken and the store is not touched; the token lives only in the credential service.

#include "base/app_error.h"
#include "base/unicode_text.h"
#include "commands/command_table.h"
#include "commands/secret_text.h"
#include "platform/credential_store.h"

namespace kavri {
namespace {

constexpr std::size_t kMinimumTokenLength = 24;
constexpr const char* kNotFound = "No matching credential found";
constexpr const char* kNotUtf8 = "Password data is not valid UTF-8";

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
  if (!token_is_valid(token.view())) throw AppError::credential("DEVICE_TOKEN_INVALID");
  try {
    credentials(context).store(token.view());
  } catch (const CredentialError& error) {
    throw AppError::credential(error.what());
  }
  return nullptr;
}

Json load_erp_device_token(CommandContext& context, Json&) {
  std::optional<std::string> secret;
  try {
    secret = credentials(context).load();
  } catch (const CredentialError& error) {
    throw AppError::credential(error.what());
  }
  if (!secret) throw AppError::credential(kNotFound);
  SecretText token(std::move(*secret));
  if (!count_scalar_values(token.view())) throw AppError::credential(kNotUtf8);
  return std::string(token.view());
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
  dispatcher.add("delete_erp_device_token", delete_erp_device_token);
}

}  // namespace kavri

/*
 * Implements SecretText's wiping and moves a secret string argument out of a command's JSON
 * arguments, leaving null in its place.
 */
#include "commands/secret_text.h"

#include "commands/arguments.h"
#include "platform/secure_wipe.h"

namespace kavri {
SecretText::SecretText(std::string&& text) : text_(std::move(text)) { secure_wipe(text); }

SecretText::~SecretText() { secure_wipe(text_); }

SecretText take_secret_argument(std::string_view command, Json& args, std::string_view member) {
  ArgReader shape_check(command, args);  // rejects an argument value that is not an object
  auto found = args.find(member);
  if (found == args.end()) {
    reject_argument(
        command, member,
        "command " + std::string(command) + " missing required key " + std::string(member));
  }
  if (!found->is_string()) {
    std::string reason = "invalid type: " + describe(*found) + ", expected a string";
    // The reason is built from the type alone before the value is wiped, so neither the rejection
    // nor args keeps the secret.
    secure_wipe_json(*found);
    reject_argument(command, member, reason);
  }
  SecretText secret(std::move(found->get_ref<std::string&>()));
  *found = nullptr;
  return secret;
}

}  // namespace kavri

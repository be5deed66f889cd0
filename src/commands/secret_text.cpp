#include "commands/secret_text.h"

#include <vector>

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
    secure_wipe_json(*found);
    reject_argument(command, member, reason);
  }
  SecretText secret(std::move(found->get_ref<std::string&>()));
  *found = nullptr;
  return secret;
}

void secure_wipe_json(Json& value) {
  // Iterative, so that no nesting depth can exhaust the stack.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json& current = *pending.back();
    pending.pop_back();
    switch (current.type()) {
      case Json::value_t::string:
        secure_wipe(current.get_ref<std::string&>());
        break;
      case Json::value_t::array:
      case Json::value_t::object:
        for (Json& element : current) pending.push_back(&element);
        break;
      default:
        break;
    }
  }
  value = nullptr;
}

}  // namespace kavri

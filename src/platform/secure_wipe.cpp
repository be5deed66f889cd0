#include "platform/secure_wipe.h"

#include <vector>

namespace kavri {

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

#include "lib/setup.h"

namespace kavri {

std::unique_ptr<AppState> run_setup() {
  auto state = std::make_unique<AppState>();
  state->paths = resolve_app_paths();
  state->store = Store::open(state->paths.data_dir);
  return state;
}

}  // namespace kavri

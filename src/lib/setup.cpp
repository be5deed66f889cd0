/*
 * Builds the shared AppState in a fixed order, since the store opens inside the data directory
 * that path resolution chose; the window variant then starts the janitor on the finished state.
 */
#include "lib/setup.h"

#include "commands/app_state.h"
#include "platform/system.h"

namespace kavri {

std::shared_ptr<AppState> run_setup() {
  tune_allocator();
  auto state = std::make_shared<AppState>();
  state->paths = resolve_app_paths();
  state->store = Store::open(state->paths.data_dir);
  state->credentials = make_system_credential_store();
  return state;
}

std::shared_ptr<AppState> run_application_setup() {
  std::shared_ptr<AppState> state = run_setup();
  state->janitor.start(*state);
  return state;
}

}  // namespace kavri

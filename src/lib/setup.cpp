#include "lib/setup.h"

#include <malloc.h>

namespace kavri {

void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

std::unique_ptr<AppState> run_setup() {
  tune_allocator();
  auto state = std::make_unique<AppState>();
  state->paths = resolve_app_paths();
  state->store = Store::open(state->paths.data_dir);
  state->credentials = make_secret_service_credential_store();
  return state;
}

}  // namespace kavri

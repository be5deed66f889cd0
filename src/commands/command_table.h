#pragma once

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace kavri {

// Each group of commands registers itself here; make_dispatcher() calls them all.
void register_session_commands(Dispatcher& dispatcher);
void register_password_commands(Dispatcher& dispatcher);
void register_credential_commands(Dispatcher& dispatcher);
void register_lock_commands(Dispatcher& dispatcher);
void register_cache_commands(Dispatcher& dispatcher);
void register_file_writer_commands(Dispatcher& dispatcher);

}  // namespace kavri

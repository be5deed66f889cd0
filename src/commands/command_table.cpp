/*
 * Builds the full command table by calling each group's registration in turn; a repeated name
 * keeps the later body.
 */
#include "commands/command_table.h"

namespace kavri {

Dispatcher make_dispatcher() {
  Dispatcher dispatcher;
  register_session_commands(dispatcher);
  register_password_commands(dispatcher);
  register_credential_commands(dispatcher);
  register_lock_commands(dispatcher);
  register_cache_commands(dispatcher);
  register_file_writer_commands(dispatcher);
  return dispatcher;
}

}  // namespace kavri

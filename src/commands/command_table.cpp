#include "commands/command_table.h"

namespace kavri {

Dispatcher make_dispatcher() {
  Dispatcher dispatcher;
  register_session_commands(dispatcher);
  return dispatcher;
}

}  // namespace kavri

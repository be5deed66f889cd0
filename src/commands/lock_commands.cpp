// The customer lock: the window's decorations, keep-above and full-screen state are the lock's
// only record; both commands are plain setters and may be repeated.
#include "base/app_error.h"
#include "commands/arguments.h"
#include "commands/command_table.h"

namespace kavri {
namespace {

// One window request; the first refused one ends the command and later steps are not issued.
template <typename Step>
void apply(WindowControl& window, Step step) {
  try {
    step(window);
  } catch (const WindowError& error) {
    throw AppError::kiosk(error.what());
  }
}

WindowControl& require_window(CommandContext& context) {
  if (context.window == nullptr) throw AppError::kiosk("no application window");
  return *context.window;
}

}  // namespace

void register_lock_commands(Dispatcher& dispatcher) {
  dispatcher.add("enter_customer_lock", [](CommandContext& context, Json& args) {
    ArgReader reader("enter_customer_lock", args);
    WindowControl& window = require_window(context);
    // From here until the setup screen shows again, the kiosk's disk is the customer's.
    context.state.janitor.set_customer_mode(true);
    apply(window, [](WindowControl& w) { w.set_decorations(false); });
    apply(window, [](WindowControl& w) { w.set_keep_above(true); });
    apply(window, [](WindowControl& w) { w.set_fullscreen(true); });
    return Json(nullptr);
  });

  dispatcher.add("leave_customer_lock", [](CommandContext& context, Json& args) {
    ArgReader reader("leave_customer_lock", args);
    WindowControl& window = require_window(context);
    apply(window, [](WindowControl& w) { w.set_fullscreen(false); });
    apply(window, [](WindowControl& w) { w.set_keep_above(false); });
    apply(window, [](WindowControl& w) { w.set_decorations(true); });
    return Json(nullptr);
  });
}

}  // namespace kavri

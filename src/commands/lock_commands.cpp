// The customer lock: the window's decorations, keep-above and full-screen state are the lock's
// only record; both commands are plain setters and may be repeated. The session the lock was
// entered for is remembered until it is left, so that a page loaded again under the lock (its
// web process ended) can return to that session's customer mode instead of the setup screen.
#include "base/app_error.h"
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"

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

std::optional<std::string> locked_session_of(const AppState& state) {
  return state.locked_session.get();
}

void register_lock_commands(Dispatcher& dispatcher) {
  dispatcher.add("enter_customer_lock", [](CommandContext& context, Json& args) {
    ArgReader reader("enter_customer_lock", args);
    std::optional<std::string> session_id = reader.optional_string("sessionId");
    WindowControl& window = require_window(context);
    // An unknown session is refused before the window changes.
    if (session_id) context.state.store->read_session_source(*session_id);
    // From here until the setup screen shows again, the kiosk's disk is the customer's.
    context.state.janitor.set_customer_mode(true);
    apply(window, [](WindowControl& w) { w.set_decorations(false); });
    apply(window, [](WindowControl& w) { w.set_keep_above(true); });
    apply(window, [](WindowControl& w) { w.set_fullscreen(true); });
    context.state.locked_session.set(std::move(session_id));
    return Json(nullptr);
  });

  dispatcher.add("leave_customer_lock", [](CommandContext& context, Json& args) {
    ArgReader reader("leave_customer_lock", args);
    WindowControl& window = require_window(context);
    // Staff have unlocked: no session holds the window any longer, whatever the window does.
    context.state.locked_session.set(std::nullopt);
    apply(window, [](WindowControl& w) { w.set_fullscreen(false); });
    apply(window, [](WindowControl& w) { w.set_keep_above(false); });
    apply(window, [](WindowControl& w) { w.set_decorations(true); });
    return Json(nullptr);
  });

  // {sessionId} of the session whose customer mode holds the lock, or null.
  dispatcher.add("load_customer_lock", [](CommandContext& context, Json& args) {
    ArgReader reader("load_customer_lock", args);
    std::optional<std::string> session_id = context.state.locked_session.get();
    return session_id ? Json{{"sessionId", *session_id}} : Json(nullptr);
  });
}

}  // namespace kavri

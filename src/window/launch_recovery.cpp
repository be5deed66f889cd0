#include "window/launch_recovery.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

// Last: Xlib defines macros (Status among them) that would rewrite the project's own names.
#include <gdk/gdkx.h>

namespace kavri {
namespace {

// What a restart hands to the next start; never set by anyone else.
constexpr const char* kLockedSessionVariable = "KAVRI_RESTART_LOCKED_SESSION";
constexpr const char* kRestartedAtVariable = "KAVRI_RESTARTED_AT";
constexpr const char* kWithoutPageVariable = "KAVRI_RESTART_WITHOUT_PAGE";
constexpr const char* kOldWindowVariable = "KAVRI_RESTART_OLD_WINDOW_FD";
// WebKit's message when a new web process ended before telling its process id.
constexpr std::string_view kLaunchFailure = "readPIDFromPeer";
// A web process that fails to start again this soon after a restart will not start at all.
constexpr long long kShortestRestartGapUs = 30LL * G_USEC_PER_SEC;

std::optional<std::string> take_variable(const char* name) {
  const char* value = std::getenv(name);
  std::optional<std::string> taken;
  if (value != nullptr && *value != '\0') taken = value;
  g_unsetenv(name);
  return taken;
}

void restart_after_launch_failure(const gchar* domain, GLogLevelFlags level, const gchar* message,
                                  gpointer data) {
  const auto& recovery = *static_cast<const LaunchRecovery*>(data);
  if (message != nullptr && std::string_view(message).starts_with(kLaunchFailure)) {
    recovery.restart(message);
  }
  // Anything else, or a restart refused: GLib ends the application as it would have.
  g_log_default_handler(domain, level, message, nullptr);
}

// The display connection of this process, if it is an X server's: kept open across a restart,
// it keeps the window on screen until the next start lets it go.
int display_connection() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return -1;
  return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
}

}  // namespace

AfterLaunchFailure after_launch_failure(bool soon_after_restart, bool locked, bool without_page) {
  if (!soon_after_restart) return AfterLaunchFailure::Restart;
  // A start without the page that fails soon again (staff's reload) ends: no endless restarts.
  if (locked && !without_page) return AfterLaunchFailure::RestartWithoutPage;
  return AfterLaunchFailure::GiveUp;
}

LaunchRecovery LaunchRecovery::take_over(int argc, char** argv) {
  LaunchRecovery recovery;
  recovery.argv_.assign(argv, argv + argc);
  recovery.locked_session_ = take_variable(kLockedSessionVariable);
  recovery.without_page_ = take_variable(kWithoutPageVariable).has_value();
  if (std::optional<std::string> fd = take_variable(kOldWindowVariable)) {
    const int connection = std::atoi(fd->c_str());
    // No process this one starts may keep the old window alive.
    if (keep_across_restart(connection, false)) recovery.old_window_connection_ = connection;
  }
  if (std::optional<std::string> at = take_variable(kRestartedAtVariable)) {
    recovery.restarted_at_us_ = std::atoll(at->c_str());
  }
  return recovery;
}

void LaunchRecovery::keep_old_window_until_painted(GtkWindow* window) {
  if (old_window_connection_ < 0) return;
  // The window may be drawn before the window manager shows its frame: the old window goes
  // only with a frame drawn once the server has said the new one can be seen.
  struct OldWindow {
    int connection;
    bool viewable = false;
    gulong seen = 0;
    gulong painted = 0;
  };
  auto* old = new OldWindow{old_window_connection_};
  old_window_connection_ = -1;
  gtk_widget_add_events(GTK_WIDGET(window), GDK_VISIBILITY_NOTIFY_MASK);
  old->seen =
      g_signal_connect(window, "visibility-notify-event",
                       G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                         auto* kept = static_cast<OldWindow*>(data);
                         kept->viewable = true;
                         g_signal_handler_disconnect(widget, kept->seen);
                         gtk_widget_queue_draw(widget);
                         return FALSE;
                       }),
                       old);
  old->painted = g_signal_connect_after(
      window, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
        auto* kept = static_cast<OldWindow*>(data);
        if (!kept->viewable) return FALSE;
        g_signal_handler_disconnect(widget, kept->painted);
        // Once the frame has been drawn and the server has it, the old window may go.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer connection) {
              gdk_display_sync(gdk_display_get_default());
              close(GPOINTER_TO_INT(connection));
              return G_SOURCE_REMOVE;
            },
            GINT_TO_POINTER(kept->connection), nullptr);
        delete kept;
        return FALSE;
      }),
      old);
}

void LaunchRecovery::install(std::function<std::optional<std::string>()> locked_session) {
  // Alive until the process ends: GLib may call the handler during the last teardown.
  auto* kept = new LaunchRecovery(std::move(*this));
  kept->lock_now_ = std::move(locked_session);
  g_log_set_handler(
      nullptr,
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      restart_after_launch_failure, kept);
}

void LaunchRecovery::restart(const char* reason) const {
  const long long now = g_get_monotonic_time();
  const std::optional<std::string> session = lock_now_();
  const AfterLaunchFailure next =
      after_launch_failure(restarted_at_us_ != 0 && now - restarted_at_us_ < kShortestRestartGapUs,
                           session.has_value(), without_page_);
  if (next == AfterLaunchFailure::GiveUp) {
    g_printerr("a web process failed to start again soon after a restart: giving up\n");
    return;
  }
  if (next == AfterLaunchFailure::RestartWithoutPage) {
    g_printerr(
        "a web process failed to start again soon after a restart: starting the application "
        "again locked, without the page, for staff\n");
  } else {
    g_printerr("a web process ended while it started (%s): starting the application again\n",
               reason);
  }
  // Built here rather than set in this process's environment, which other threads may read.
  std::vector<std::string> handed = {std::string(kRestartedAtVariable) + "=" + std::to_string(now)};
  if (session) handed.push_back(std::string(kLockedSessionVariable) + "=" + *session);
  if (next == AfterLaunchFailure::RestartWithoutPage) {
    handed.push_back(std::string(kWithoutPageVariable) + "=1");
  }
  // The window stays on screen, over the desktop, until the next start has painted its own.
  const int connection = display_connection();
  if (keep_across_restart(connection, true)) {
    handed.push_back(std::string(kOldWindowVariable) + "=" + std::to_string(connection));
  }
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  for (std::string& variable : handed) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& argument : argv_) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  restart_this_process(argv.data(), envp.data());
  g_printerr("cannot start the application again: %s\n", g_strerror(errno));
}

}  // namespace kavri

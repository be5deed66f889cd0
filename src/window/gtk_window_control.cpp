#include "window/gtk_window_control.h"

#include <gdk/gdkx.h>

#include <exception>
#include <future>
#include <string_view>

#include "window/main_thread.h"

namespace kavri {
namespace {

// Keep-above and full screen are requests to the window manager; with none running (bare X
// server) GTK accepts them and nothing happens, which would report a lock that is not in force.
void require_window_manager(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
  if (!GDK_IS_X11_SCREEN(screen)) return;  // Wayland compositors always manage windows
  if (gdk_x11_screen_get_window_manager_name(screen) == std::string_view("unknown")) {
    throw WindowError("no window manager is running: the window cannot be kept above others");
  }
}

bool window_manager_supports(GtkWindow* window, const char* hint) {
  GdkScreen* screen = gtk_window_get_screen(window);
  if (!GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(hint));
}

}  // namespace

void GtkWindowControl::attach(GtkWindow* window) { window_ = window; }

GtkWindowControl::~GtkWindowControl() = default;

void GtkWindowControl::start_locked() {
  g_assert(window_ != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(window_)));
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_keep_above(window_, TRUE);
  kept_above_ = true;
  // Set before the window is mapped, the states are part of its first appearance. A window
  // manager without full screen gets the monitor's size from the lock command once shown.
  if (window_manager_supports(window_, "_NET_WM_STATE_FULLSCREEN")) {
    fullscreen_on_main(window_, true);
  }
}

void GtkWindowControl::window_closed() {
  closed_ = true;
  window_ = nullptr;
}

void GtkWindowControl::run_on_main(const std::function<void(GtkWindow*)>& operation) {
  if (closed_) throw WindowError("the window has been closed");
  std::promise<void> verdict;
  std::future<void> done = verdict.get_future();
  post_to_main([this, &operation, &verdict] {
    try {
      if (window_ == nullptr) throw WindowError("the window has been closed");
      operation(window_);
      verdict.set_value();
    } catch (...) {
      verdict.set_exception(std::current_exception());
    }
  });
  done.get();
}

void GtkWindowControl::set_decorations(bool decorated) {
  run_on_main([decorated](GtkWindow* window) { gtk_window_set_decorated(window, decorated); });
}

void GtkWindowControl::set_keep_above(bool above) {
  run_on_main([this, above](GtkWindow* window) {
    if (above) require_window_manager(window);
    gtk_window_set_keep_above(window, above);
    kept_above_ = above;
  });
}

void GtkWindowControl::set_fullscreen(bool fullscreen) {
  run_on_main([this, fullscreen](GtkWindow* window) { fullscreen_on_main(window, fullscreen); });
}

void GtkWindowControl::fullscreen_on_main(GtkWindow* window, bool fullscreen) {
  // Full screen is the monitor's size, even below the content's minimum: a small monitor must
  // show the page at its real size (where the viewer refuses it) instead of cutting it off.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  if (fullscreen && content != nullptr && !lifted_minimum_) {
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(content, &width, &height);
    lifted_minimum_ = std::make_pair(width, height);
    gtk_widget_set_size_request(content, -1, -1);
  }
  fullscreen_request(window, fullscreen);
  if (!fullscreen && content != nullptr && lifted_minimum_) {
    gtk_widget_set_size_request(content, lifted_minimum_->first, lifted_minimum_->second);
    lifted_minimum_.reset();
  }
}

void GtkWindowControl::fullscreen_request(GtkWindow* window, bool fullscreen) {
  if (window_manager_supports(window, "_NET_WM_STATE_FULLSCREEN")) {
    if (fullscreen) {
      gtk_window_fullscreen(window);
    } else {
      gtk_window_unfullscreen(window);
    }
    return;
  }
  // The window manager knows no full screen: cover the monitor by moving and resizing instead.
  if (fullscreen) {
    if (!manual_fullscreen_restore_) {
      GdkRectangle before{};
      gtk_window_get_position(window, &before.x, &before.y);
      gtk_window_get_size(window, &before.width, &before.height);
      manual_fullscreen_restore_ = before;
    }
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface == nullptr) throw WindowError("the window is not shown");
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(window, area.x, area.y);
    gtk_window_resize(window, area.width, area.height);
  } else if (manual_fullscreen_restore_) {
    gtk_window_move(window, manual_fullscreen_restore_->x, manual_fullscreen_restore_->y);
    gtk_window_resize(window, manual_fullscreen_restore_->width,
                      manual_fullscreen_restore_->height);
    manual_fullscreen_restore_.reset();
  }
}

}  // namespace kavri

// The yardstick of the start-up figure: a bare WebKitGTK window with its sandbox on, the same
// size as the application's, loading a one-line page, with the application's first-frame probe.
// Prints "first-frame" and the page's first contentful paint once it has painted its first
// frame, then quits. Nothing of the application is in it: no set-up step, no resources, no page
// script.
// Usage: kavri-bare-start   (KAVRI_COMPOSITING=on for GL compositing)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "window/first_frame_probe.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* compositing = std::getenv("KAVRI_COMPOSITING");
  const bool on = compositing != nullptr && std::strcmp(compositing, "on") == 0;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  kavri::add_first_frame_probe(
      content, G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* value, gpointer) {
        std::cout << "first-frame " << kavri::first_frame_report(value) << std::endl;
        gtk_main_quit();
      }),
      nullptr);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy",
      on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body style=\"margin:0;background:#111\">"
                            "<p style=\"color:#eee\">KAVRI</p></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}

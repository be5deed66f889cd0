// The yardstick of the viewer's next-photo figures: a bare WebKitGTK window, full screen, whose
// page holds two decoded images and swaps them on the right arrow key. Nothing of the
// application is in it. Prints "ready" once both images are decoded, and runs until killed.
// Usage: kavri-bare-swap IMAGE_A IMAGE_B   (KAVRI_COMPOSITING=on for GL compositing)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kavri-bare-swap IMAGE_A IMAGE_B\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  const char* compositing = std::getenv("KAVRI_COMPOSITING");
  const bool on = compositing != nullptr && std::strcmp(compositing, "on") == 0;
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "allow-file-access-from-file-urls", TRUE, "hardware-acceleration-policy",
      on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      nullptr);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*) {
                     const char* title = webkit_web_view_get_title(web_view);
                     if (title != nullptr && std::strcmp(title, "ready") == 0) {
                       std::printf("ready\n");
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  const std::string style = "position:fixed;inset:0;width:100%;height:100%;object-fit:contain;";
  std::string html =
      "<!doctype html><html><body style=\"margin:0;background:#050505\">"
      "<img id=a src=\"file://" +
      std::string(argv[1]) + "\" style=\"" + style +
      "\">"
      "<img id=b src=\"file://" +
      std::string(argv[2]) + "\" style=\"" + style +
      "visibility:hidden\">"
      "<script>"
      "const [a, b] = [document.getElementById('a'), document.getElementById('b')];"
      "Promise.all([a.decode(), b.decode()]).then(() => { document.title = 'ready'; });"
      "addEventListener('keydown', (event) => {"
      "  if (event.key !== 'ArrowRight') return;"
      "  const shown = a.style.visibility === 'hidden' ? b : a;"
      "  const hidden = shown === a ? b : a;"
      "  hidden.style.visibility = 'visible'; shown.style.visibility = 'hidden';"
      "});"
      "</script></body></html>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "file:///");
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}

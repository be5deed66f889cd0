// Watches the application's window from its first map: samples the window's edges and corners
// (where no content of the setup screen is drawn) every few milliseconds and counts the samples
// lighter than the page background, the flashes a person would see before the setup screen.
// Usage: kavri-start-probe TITLE   (on $DISPLAY; stops at a line on standard input, or after 60 s)
// Prints one JSON line: {"found":…,"samples":…,"lighter":…,"firstLighterMs":…,"maxLuminance":…}.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The page background is #080808 (luminance 8); a few steps above it is a lighter frame.
constexpr double kLighter = 14;
constexpr int kBox = 6;

bool shown(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable && attributes.width >= 32 && attributes.height >= 32;
}

// The first shown window below `parent` (depth-first) with the given title, or 0; GTK's group
// leader carries the title too, but is never mapped.
Window find_window(Display* display, Window parent, const std::string& title, int depth) {
  Window root_return = 0;
  Window parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name && shown(display, children[i])) found = children[i];
      XFree(name);
    }
    if (found == 0 && depth > 0) found = find_window(display, children[i], title, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The largest mean luminance of small boxes at the window's corners and edge midpoints.
double edge_luminance(Display* display, Window window, int width, int height) {
  const int xs[] = {2, width / 2 - kBox / 2, width - kBox - 2};
  const int ys[] = {2, height / 2 - kBox / 2, height - kBox - 2};
  double brightest = 0;
  for (int x : xs) {
    for (int y : ys) {
      if (x == xs[1] && y == ys[1]) continue;  // the centre holds the title
      XImage* image = XGetImage(display, window, x, y, kBox, kBox, AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      double sum = 0;
      for (int row = 0; row < kBox; ++row) {
        for (int column = 0; column < kBox; ++column) {
          const unsigned long pixel = XGetPixel(image, column, row);
          const double r = static_cast<double>((pixel & image->red_mask) >> 16);
          const double g = static_cast<double>((pixel & image->green_mask) >> 8);
          const double b = static_cast<double>(pixel & image->blue_mask);
          sum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
        }
      }
      XDestroyImage(image);
      brightest = std::max(brightest, sum / (kBox * kBox));
    }
  }
  return brightest;
}

bool stop_requested() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // the window may go away mid-sample

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavri-start-probe TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kavri-start-probe: no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const std::string title = argv[1];
  const Window root = DefaultRootWindow(display);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(60);
  Window window = 0;
  Clock::time_point mapped;
  long samples = 0;
  long lighter = 0;
  double first_lighter_ms = -1;
  double max_luminance = 0;
  while (Clock::now() < deadline && !stop_requested()) {
    if (window == 0) {
      window = find_window(display, root, title, 2);
      if (window == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
      window = 0;
      continue;
    }
    if (attributes.map_state != IsViewable || attributes.width < 32 || attributes.height < 32) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (samples == 0) mapped = Clock::now();
    const double luminance = edge_luminance(display, window, attributes.width, attributes.height);
    ++samples;
    max_luminance = std::max(max_luminance, luminance);
    if (luminance > kLighter) {
      ++lighter;
      if (first_lighter_ms < 0) {
        first_lighter_ms = std::chrono::duration<double, std::milli>(Clock::now() - mapped).count();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  std::printf(
      "{\"found\":%s,\"samples\":%ld,\"lighter\":%ld,\"firstLighterMs\":%.1f,\"maxLuminance\":%.1f}"
      "\n",
      samples > 0 ? "true" : "false", samples, lighter, first_lighter_ms, max_luminance);
  XCloseDisplay(display);
  return 0;
}

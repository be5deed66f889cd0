// Watches the real screen while it presses a key, to see what a person sees between photos.
// For each step it waits, presses the key through XTest, and samples the mean colour of a box
// at the screen's centre (the photo stage) every ~2 ms. Per step it prints one JSON line: the
// time from the key to the first sample of the new picture (any visible change that is not
// black), to the last change (the fade's end), and the black samples in between (an empty stage).
// Usage: kavri-frame-probe STEPS KEYSYM [SETTLE_MS] [WINDOW_MS]   (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBox = 64;
// Below this luminance the stage shows no photo (the viewer's background is #050505).
constexpr double kBlackLuminance = 16;
// A change of the mean colour larger than this (0-255 scale) is a new picture, not noise.
constexpr double kChanged = 3;
constexpr double kSettled = 1.5;

struct Sample {
  double ms;
  double r, g, b;
  double luminance() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
  double distance(const Sample& other) const {
    return std::max({std::abs(r - other.r), std::abs(g - other.g), std::abs(b - other.b)});
  }
};

Sample sample(Display* display, Window root, int x, int y, Clock::time_point start) {
  XImage* image = XGetImage(display, root, x, y, kBox, kBox, AllPlanes, ZPixmap);
  Sample s{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0, 0, 0};
  if (image == nullptr) return s;
  for (int row = 0; row < kBox; ++row) {
    for (int column = 0; column < kBox; ++column) {
      unsigned long pixel = XGetPixel(image, column, row);
      s.r += static_cast<double>((pixel & image->red_mask) >> 16);
      s.g += static_cast<double>((pixel & image->green_mask) >> 8);
      s.b += static_cast<double>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  const double count = kBox * kBox;
  s.r /= count;
  s.g /= count;
  s.b /= count;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kavri-frame-probe STEPS KEYSYM [SETTLE_MS] [WINDOW_MS]\n");
    return 2;
  }
  const int steps = std::atoi(argv[1]);
  const KeySym keysym = XStringToKeysym(argv[2]);
  const int settle_ms = argc > 3 ? std::atoi(argv[3]) : 500;
  const int window_ms = argc > 4 ? std::atoi(argv[4]) : 600;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || keysym == NoSymbol) {
    std::fprintf(stderr, "kavri-frame-probe: no display or unknown key\n");
    return 1;
  }
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  const Window root = DefaultRootWindow(display);
  const int x = DisplayWidth(display, DefaultScreen(display)) / 2 - kBox / 2;
  const int y = DisplayHeight(display, DefaultScreen(display)) / 2 - kBox / 2;

  for (int step = 0; step < steps; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    const Sample before = sample(display, root, x, y, Clock::now());
    XTestFakeKeyEvent(display, keycode, True, 0);
    XTestFakeKeyEvent(display, keycode, False, 0);
    XFlush(display);
    const Clock::time_point pressed = Clock::now();
    std::vector<Sample> samples;
    while (std::chrono::duration<double, std::milli>(Clock::now() - pressed).count() < window_ms) {
      samples.push_back(sample(display, root, x, y, pressed));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Sample& final = samples.back();
    double first = -1;
    double last = -1;
    int black = 0;
    double black_ms = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const Sample& s = samples[i];
      if (s.luminance() < kBlackLuminance) {
        ++black;
        if (i + 1 < samples.size()) black_ms += samples[i + 1].ms - s.ms;
        continue;
      }
      if (first < 0 && s.distance(before) > kChanged) first = s.ms;
    }
    // The fade's end: the first sample from which the picture no longer changes.
    for (std::size_t i = samples.size(); i-- > 0;) {
      if (samples[i].distance(final) > kSettled) break;
      last = samples[i].ms;
    }
    const bool changed = final.distance(before) > kChanged;
    std::printf(
        "{\"step\":%d,\"changed\":%s,\"firstMs\":%.1f,\"lastMs\":%.1f,\"blackSamples\":%d,"
        "\"blackMs\":%.1f,\"samples\":%zu,\"beforeLuminance\":%.1f,\"afterLuminance\":%.1f}\n",
        step, changed ? "true" : "false", changed ? first : -1.0, changed ? last : -1.0, black,
        black_ms, samples.size(), before.luminance(), final.luminance());
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}

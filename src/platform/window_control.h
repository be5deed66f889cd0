#pragma once

#include <stdexcept>
#include <string>

namespace kavri {

// The window operations the customer lock needs. Each call blocks until the window system has
// accepted the request and throws WindowError with the window system's text when it refuses.
// Implemented by the GTK host; the command-line bridge has no window.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void set_decorations(bool decorated) = 0;
  virtual void set_keep_above(bool above) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
};

}  // namespace kavri

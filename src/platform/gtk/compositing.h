#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavri {

// Whether the web view composites its layers with OpenGL. On a GPU this moves the painting of
// large previews off the CPU; on a software renderer (llvmpipe and friends) it only costs time
// and memory, so it is chosen from the renderer the machine really has.
enum class Compositing { On, Off };

// Support's override of the detection: unset, empty or "auto" detect; "on" and "off" force.
constexpr const char* kCompositingVariable = "KAVRI_COMPOSITING";

class CompositingSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CompositingChoice {
  Compositing compositing;
  // The OpenGL renderer that decided it; empty when the override decided or no OpenGL exists.
  std::string renderer;
};

// Renderers that draw on the CPU: Mesa's llvmpipe, softpipe and swrast, SwiftShader, and
// Windows' basic render driver (under a VM's pass-through).
bool is_software_renderer(std::string_view renderer);

// The policy for `override_value` (the variable's value, null when unset), detecting the renderer
// with `probe` only when the override asks for detection. `probe` answers the OpenGL renderer
// string, or nothing when no OpenGL context can be made. Throws CompositingSettingError for an
// override it does not know.
CompositingChoice choose_compositing(const char* override_value,
                                     const std::function<std::optional<std::string>()>& probe);

// The renderer of an OpenGL ES context made through EGL on `display`, as WebKit would make it;
// nothing when EGL or a context is unavailable.
std::optional<std::string> probe_gl_renderer(GdkDisplay* display);

}  // namespace kavri

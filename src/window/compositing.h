#pragma once

#include <filesystem>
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

// Renderers that draw on the CPU: Mesa's llvmpipe, softpipe and swrast, SwiftShader, and
// Windows' basic render driver (under a VM's pass-through).
bool is_software_renderer(std::string_view renderer);

// Support's choice in the variable's value (null when unset): On or Off, or nothing to detect.
// Throws CompositingSettingError for a value it does not know.
std::optional<Compositing> compositing_override(const char* value);

// The policy for the OpenGL renderer the machine has (nothing: no OpenGL context can be made).
Compositing compositing_for(const std::optional<std::string>& renderer);

// The renderer of an OpenGL ES context made through EGL, as WebKit would make it: on its own
// connection to the X display `x_display_name`, or without a display (Mesa's surfaceless
// platform) when that is null. Safe on any thread; takes up to a few hundred milliseconds on a
// software renderer. Nothing when EGL or a context is unavailable.
std::optional<std::string> probe_gl_renderer(const char* x_display_name);

// The policy the last probe found, kept in a file of its own ("on" or "off"): a start applies it
// at once and probes again later, so that loading the GL driver never delays the first frame.
// Nothing when the file is missing or holds anything else.
std::optional<Compositing> read_remembered_compositing(const std::filesystem::path& file);
// Best effort: a policy that cannot be kept is found again by the next start's probe.
void remember_compositing(const std::filesystem::path& file, Compositing compositing);

}  // namespace kavri

/*
 * Decides whether the web view composites with OpenGL. The inputs are a support override parsed
 * from an environment value, and a renderer name found by an EGL probe, where any software
 * renderer gives Off. The probe opens its own display, initialises EGL, makes a one-pixel pbuffer
 * context to read GL_RENDERER, then tears everything down in reverse order. The chosen policy can
 * be stored as a tiny file, so that a later start can apply it before probing; the caller combines
 * these steps.
 */
#include "window/compositing.h"

#include <X11/Xlib.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "base/app_error.h"
#include "base/regular_file.h"
#include "platform/atomic_write.h"

namespace kavri {
namespace {

// "on\n" or "off\n"; anything longer is not a policy.
constexpr std::uint64_t kRememberedCompositingBytes = 16;

std::string lowercase(std::string_view text) {
  std::string lower(text);
  // Each char goes through unsigned char before tolower, so bytes above 127 are not passed as
  // negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The renderer string of a current GLES 2 context on an initialised display.
std::optional<std::string> renderer_of(EGLDisplay egl) {
  // Binding the ES API first makes eglCreateContext create a GLES context rather than a desktop GL
  // one, matching the GLES 2 config asked for below.
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return std::nullopt;
  const std::array<EGLint, 5> config_attributes = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                                   EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // Only one matching config is requested; a count below 1 means none exists, even when the call
  // itself succeeds.
  if (eglChooseConfig(egl, config_attributes.data(), &config, 1, &configs) != EGL_TRUE ||
      configs < 1) {
    return std::nullopt;
  }
  const std::array<EGLint, 3> context_attributes = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_attributes.data());
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  // A 1×1 pbuffer is the smallest surface that lets the context be made current, which glGetString
  // needs.
  const std::array<EGLint, 5> surface_attributes = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(egl, config, surface_attributes.data());
  std::optional<std::string> renderer;
  if (surface != EGL_NO_SURFACE && eglMakeCurrent(egl, surface, surface, context) == EGL_TRUE) {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text != nullptr) renderer = text;
    // The context is released from this thread before it is destroyed, so the surface and context
    // are freed now and not deferred while still current.
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
  eglDestroyContext(egl, context);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  const std::string lower = lowercase(renderer);
  // Matching is by substring on the lowercased name, so a name containing "Basic Render" in any
  // letter case matches "basic render".
  for (std::string_view marker :
       {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "basic render"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<Compositing> compositing_override(const char* value) {
  // A null value (variable unset) becomes empty, so unset, empty and "auto" all mean detect;
  // matching is exact and case-sensitive, so "ON" throws.
  const std::string text = value == nullptr ? "" : value;
  if (text == "on") return Compositing::On;
  if (text == "off") return Compositing::Off;
  if (text.empty() || text == "auto") return std::nullopt;
  throw CompositingSettingError(std::string(kCompositingVariable) +
                                " must be on, off or auto, not \"" + text + "\"");
}

Compositing compositing_for(const std::optional<std::string>& renderer) {
  // No renderer (no context could be made) gives Off, as does a software one; only a named
  // hardware renderer gives On.
  return renderer && !is_software_renderer(*renderer) ? Compositing::On : Compositing::Off;
}

std::optional<std::string> probe_gl_renderer(const char* x_display_name) {
  Display* x_display = nullptr;
  EGLDisplay egl = EGL_NO_DISPLAY;
  if (x_display_name != nullptr) {
    // A connection of its own: GDK's may only be used on the main thread.
    x_display = XOpenDisplay(x_display_name);
    if (x_display == nullptr) return std::nullopt;
    // With EGL_EXT_platform_x11 the display is tied to X explicitly; otherwise eglGetDisplay has
    // to infer the platform from the native handle.
    egl = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11")
              ? eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, x_display, nullptr)
              : eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x_display));
  } else if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    egl = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  std::optional<std::string> renderer;
  // With no X display name and no surfaceless extension, egl is still EGL_NO_DISPLAY here and the
  // probe returns nothing.
  if (egl != EGL_NO_DISPLAY && eglInitialize(egl, nullptr, nullptr) == EGL_TRUE) {
    renderer = renderer_of(egl);
    // Terminating the display and releasing this thread's EGL state leaves nothing behind on the
    // probing thread; the X connection is closed only after EGL is done with it.
    eglTerminate(egl);
    eglReleaseThread();
  }
  if (x_display != nullptr) XCloseDisplay(x_display);
  return renderer;
}

std::optional<Compositing> read_remembered_compositing(const std::filesystem::path& file) {
  std::vector<char> buffer;
  try {
    // A FIFO, a device or a link put in the file's place, or a file of any size, is refused at
    // once: the start waits for this read.
    const std::string_view text = read_regular_file(file, kRememberedCompositingBytes, buffer);
    // Only the exact bytes remember_compositing writes count; "on" without its newline, or any
    // other short content, gives nothing and so a fresh probe.
    if (text == "on\n") return Compositing::On;
    if (text == "off\n") return Compositing::Off;
  } catch (const AppError&) {
    // Never probed yet, or unreadable: probe now.
  }
  return std::nullopt;
}

void remember_compositing(const std::filesystem::path& file, Compositing compositing) {
  try {
    // The write goes through atomic_write_file in the file's own directory; any AppError is
    // dropped, since the next start's probe finds the policy again.
    atomic_write_file(file.parent_path(), file, compositing == Compositing::On ? "on\n" : "off\n");
  } catch (const AppError&) {
  }
}

}  // namespace kavri

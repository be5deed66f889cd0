/*
 * Decides whether the web view composites with OpenGL. choose_compositing reads the override first
 * and only then calls a probe; probe_gl_renderer is that probe in production, opening an EGL
 * display for the GDK backend, making a throwaway GLES 2 context on a 1×1 pbuffer and reading
 * GL_RENDERER. is_software_renderer then sorts the string into CPU or GPU drawing. All EGL objects
 * the probe creates are released before it returns.
 */
#include "platform/gtk/compositing.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>

namespace kavri {
namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

EGLDisplay egl_display_for(GdkDisplay* display) {
  // On X11 the platform-display entry point is preferred when offered; otherwise eglGetDisplay
  // takes the Xlib display directly.
  if (GDK_IS_X11_DISPLAY(display)) {
    void* native = gdk_x11_display_get_xdisplay(display);
    // Platform extensions are client extensions, so they are queried on EGL_NO_DISPLAY rather than
    // on an initialised display.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11")) {
      return eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, native, nullptr);
    }
    return eglGetDisplay(static_cast<EGLNativeDisplayType>(native));
  }
#ifdef GDK_WINDOWING_WAYLAND
  // Wayland is tried only through the platform extension, with no eglGetDisplay fallback.
  if (GDK_IS_WAYLAND_DISPLAY(display) &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_wayland")) {
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_EXT,
                                    gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  // Any other backend, or a build without Wayland, yields no display, so the probe answers nothing
  // and compositing stays off.
  return EGL_NO_DISPLAY;
}

// The renderer string of a current GLES 2 context on an initialised display.
std::optional<std::string> renderer_of(EGLDisplay egl) {
  // Binding GLES first makes the context created below a GLES one rather than desktop OpenGL.
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return std::nullopt;
  const std::array<EGLint, 5> config_attributes = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                                   EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // Only one config is asked for; a count below 1 means nothing matched the GLES 2 pbuffer
  // request.
  if (eglChooseConfig(egl, config_attributes.data(), &config, 1, &configs) != EGL_TRUE ||
      configs < 1) {
    return std::nullopt;
  }
  const std::array<EGLint, 3> context_attributes = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_attributes.data());
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  // glGetString needs a current context, and a 1×1 pbuffer makes one current without any window.
  const std::array<EGLint, 5> surface_attributes = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(egl, config, surface_attributes.data());
  std::optional<std::string> renderer;
  if (surface != EGL_NO_SURFACE && eglMakeCurrent(egl, surface, surface, context) == EGL_TRUE) {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text != nullptr) renderer = text;
    // The context is released before the surface and context are destroyed below.
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // The surface is destroyed only when it was created; the context always exists by this point.
  if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
  eglDestroyContext(egl, context);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  const std::string lower = lowercase(renderer);
  // Matching is a case-insensitive substring search: "Software Rasterizer" lowers to "software
  // rasterizer" and matches "software".
  for (std::string_view marker :
       {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "basic render"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

CompositingChoice choose_compositing(const char* override_value,
                                     const std::function<std::optional<std::string>()>& probe) {
  // An unset variable reads as empty and so falls through to detection, like "auto".
  const std::string value = override_value == nullptr ? "" : override_value;
  if (value == "on") return {Compositing::On, ""};
  if (value == "off") return {Compositing::Off, ""};
  // Values are compared exactly, so "ON" or " on" is rejected rather than forced.
  if (!value.empty() && value != "auto") {
    throw CompositingSettingError(std::string(kCompositingVariable) +
                                  " must be on, off or auto, not \"" + value + "\"");
  }
  std::optional<std::string> renderer = probe();
  // With no OpenGL context at all, compositing is off and no renderer is named.
  if (!renderer) return {Compositing::Off, ""};
  return {is_software_renderer(*renderer) ? Compositing::Off : Compositing::On, *renderer};
}

std::optional<std::string> probe_gl_renderer(GdkDisplay* display) {
  if (display == nullptr) return std::nullopt;
  EGLDisplay egl = egl_display_for(display);
  if (egl == EGL_NO_DISPLAY) return std::nullopt;
  // A failed initialise returns without eglTerminate, since there is nothing to end.
  if (eglInitialize(egl, nullptr, nullptr) != EGL_TRUE) return std::nullopt;
  std::optional<std::string> renderer = renderer_of(egl);
  eglTerminate(egl);
  return renderer;
}

}  // namespace kavri

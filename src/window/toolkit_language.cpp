#include "window/toolkit_language.h"

#include <clocale>  // newlocale, uselocale (POSIX, through glibc's locale.h)
#include <cstdlib>  // unsetenv
#include <initializer_list>

namespace kavri {

// Called before any thread starts, so nothing reads the environment meanwhile.
void prefer_toolkit_language() {
  unsetenv("LANGUAGE");  // NOLINT(concurrency-mt-unsafe)
}

bool use_toolkit_language_on_this_thread() {
  locale_t base = duplocale(LC_GLOBAL_LOCALE);
  if (base == nullptr) return false;
  for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8"}) {
    // Only LC_MESSAGES is taken from the Chinese locale; `base` is consumed on success. The new
    // locale stays in use for the life of the thread.
    locale_t chinese = newlocale(LC_MESSAGES_MASK, name, base);
    if (chinese != nullptr) {
      uselocale(chinese);
      return true;
    }
  }
  freelocale(base);
  return false;
}

}  // namespace kavri

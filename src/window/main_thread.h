#pragma once

#include <functional>

namespace kavri {

// Runs `task` on the GTK main thread (the default main context) at its next iteration. Safe to
// call from any thread; the only way worker threads touch the window or the web view.
void post_to_main(std::function<void()> task);

}  // namespace kavri

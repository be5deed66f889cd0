#pragma once

namespace kavri {

// GTK's own texts (the file dialogs' buttons, places and column heads) speak the product's
// language, Simplified Chinese, whatever the machine's locale. Only the message catalogue of the
// calling thread (the main thread, where GTK draws) changes: numbers, dates and every other
// thread's messages keep the machine's own locale.

// Before GTK starts and before any other thread: a LANGUAGE list in the environment would win
// over the thread's catalogue, so it is removed.
void prefer_toolkit_language();

// After GTK's own locale set-up, on the main thread. False when the machine has no zh_CN.UTF-8
// locale (scripts/install-deps and the package make one): GTK then speaks the machine's language.
bool use_toolkit_language_on_this_thread();

}  // namespace kavri

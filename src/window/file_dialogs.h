#pragma once

#include <gtk/gtk.h>

#include "host/dialog_options.h"

namespace kavri {

// Native dialogs (GtkFileChooserNative), modal to `parent`.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, DialogAnswer answer);
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, DialogAnswer answer);

}  // namespace kavri

#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <stdexcept>

#include "commands/json.h"

namespace kavri {

// Options the page passed that do not describe a dialog; answered as a plain rejection text.
class DialogOptionsRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives the chosen path (a string, or an array of strings for a multiple choice) or null
// when the user cancelled. Called once, on the main thread.
using DialogAnswer = std::function<void(Json chosen)>;

// Folder or file picker: options {directory, multiple, title}, all optional.
void show_open_dialog(GtkWindow* parent, const Json& options, DialogAnswer answer);
// Save dialog: options {title, defaultPath, filters: [{name, extensions: [...]}]}, all optional.
void show_save_dialog(GtkWindow* parent, const Json& options, DialogAnswer answer);

// What an open dialog answers for `path` without showing anything (automation): a one-element
// array when `multiple` is set, the path itself otherwise, null for an empty path.
Json automatic_dialog_answer(const Json& options, const std::string& path);

}  // namespace kavri

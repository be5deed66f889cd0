/*
 * Builds GTK native file choosers for opening and saving, fills in filters and a starting folder,
 * and shows them modally without blocking. Each shown dialog carries a heap-allocated
 * PendingDialog that holds the caller's answer callback. The response handler turns the choice
 * into Json (a path, an array of paths, or null on cancel) and calls the answer. It then frees the
 * PendingDialog and drops the dialog's reference.
 */
#include "window/file_dialogs.h"

#include <filesystem>

namespace kavri {
namespace {

// Each extension matches in any letter case ("jpg" → "*.[jJ][pP][gG]").
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& extension : entry.extensions) {
      std::string pattern = "*.";
      // Each letter becomes a bracket pair of both cases, while digits and other characters stay
      // as they are, e.g. "mp4" gives "*.[mM][pP]4".
      for (char c : extension) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* file = gtk_file_chooser_get_filename(chooser);
    // No chosen file gives a Json null, the same as a cancel.
    if (file == nullptr) return nullptr;
    Json chosen = file;
    g_free(file);
    return chosen;
  }
  Json chosen = Json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  // Each item's data is a path string, copied into the array before g_slist_free_full frees both
  // the strings and the list.
  for (GSList* item = files; item != nullptr; item = item->next) {
    chosen.push_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return chosen;
}

struct PendingDialog {
  DialogAnswer answer;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Any response other than accept, including closing the dialog, answers null.
  Json chosen = response == GTK_RESPONSE_ACCEPT
                    ? chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple)
                    : Json(nullptr);
  pending->answer(std::move(chosen));
  // The PendingDialog made in show and the reference held since gtk_file_chooser_native_new are
  // released here, after the answer has run.
  delete pending;
  g_object_unref(dialog);
}

// Opens the chooser in the folder that holds `proposed`, else in the user's `fallback` folder.
void start_in(GtkFileChooser* chooser, const std::filesystem::path& proposed,
              GUserDirectory fallback) {
  const char* fallback_dir = g_get_user_special_dir(fallback);
  const char* home = g_get_home_dir();
  // A missing special folder or home directory becomes an empty string; an empty result leaves the
  // chooser in GTK's own default folder.
  std::filesystem::path start = dialog_start_folder(
      proposed, fallback_dir != nullptr ? fallback_dir : "", home != nullptr ? home : "");
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
}

void show(GtkFileChooserNative* dialog, DialogAnswer answer, bool multiple) {
  // Heap-allocated because the answer runs later from the response signal, after this function has
  // returned.
  auto* pending = new PendingDialog{std::move(answer), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, DialogAnswer answer) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.c_str(), parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  // The next order's folder is most likely beside the last one's, not among recent files.
  std::filesystem::path last = options.default_path;
  // A path with a file name is passed whole; one ending in a separator has no filename, and
  // parent_path only strips that separator, e.g. "/orders/" gives "/orders".
  start_in(chooser, last.has_filename() ? last : last.parent_path(), G_USER_DIRECTORY_PICTURES);
  show(dialog, std::move(answer), options.multiple);
}

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, DialogAnswer answer) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The chooser itself asks before an existing file is replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  std::filesystem::path default_path = options.default_path;
  start_in(chooser, default_path, G_USER_DIRECTORY_DOCUMENTS);
  // Only a default with a file name pre-fills the name box, e.g. "orders/summary.pdf" suggests
  // "summary.pdf" in the folder start_in chose.
  if (default_path.has_filename()) {
    gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
  }
  show(dialog, std::move(answer), false);
}

}  // namespace kavri

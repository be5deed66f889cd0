#pragma once

#include <gtk/gtk.h>

#include <string>

namespace kavri {

// The widgets of the window's own staff unlock, in the page's dark style: a backdrop over the
// whole window with a centred sheet (title, password field, error line, "重新载入页面" and the
// unlock button). Only looks; NativeStaffUnlock gives it its behaviour. Main thread only.
class StaffUnlockPanel {
 public:
  StaffUnlockPanel();
  ~StaffUnlockPanel();
  StaffUnlockPanel(const StaffUnlockPanel&) = delete;
  StaffUnlockPanel& operator=(const StaffUnlockPanel&) = delete;

  GtkWidget* root() const { return root_; }
  GtkEntry* entry() const { return entry_; }
  GtkButton* unlock_button() const { return unlock_; }
  GtkButton* reload_button() const { return reload_; }

  // The sheet while the lock holds: the field, empty, with the focus.
  void show_locked();
  // The sheet once staff have unlocked: no field, only the reload.
  void show_unlocked();
  // While a check runs the button says so and nothing can be submitted.
  void set_busy(bool busy);
  void set_error(const std::string& text);
  // The unlock button is usable only with a password typed and no check running.
  void update_unlock_button();

 private:
  GtkWidget* root_;  // referenced, so that the widgets outlive a destroyed window
  GtkLabel* title_;
  GtkLabel* hint_;
  GtkWidget* field_label_;
  GtkEntry* entry_;
  GtkLabel* error_;
  GtkButton* reload_;
  GtkButton* unlock_;
  bool busy_ = false;
};

}  // namespace kavri

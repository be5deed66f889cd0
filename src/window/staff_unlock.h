#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "window/staff_unlock_panel.h"

namespace kavri {

class PageCalls;

// How staff see the answer text of "verify_admin_password": unlocked, or the line to show (the
// page's own texts for a wrong password, a running lockout and a missing password).
struct PasswordVerdict {
  bool right = false;
  std::string refusal;
};
PasswordVerdict read_password_answer(const std::string& answer_text);

// The window's own staff-only unlock, for when the page cannot come back under the customer
// lock: it covers the page and takes every key until the administrator password is right. The
// password is checked and the lock left through the same commands the page calls, so the
// check, its counting and its lockout are the backend's alone. Main thread only.
class NativeStaffUnlock {
 public:
  // `page` is the view below the panel; `reload_page` loads it again.
  NativeStaffUnlock(GtkOverlay* overlay, GtkWidget* page, PageCalls& calls,
                    std::function<void()> reload_page);
  ~NativeStaffUnlock();
  NativeStaffUnlock(const NativeStaffUnlock&) = delete;
  NativeStaffUnlock& operator=(const NativeStaffUnlock&) = delete;

  // Shows the locked sheet, unless it is showing already.
  void show();
  // The page is back: the panel goes, the page has the keys again.
  void hide();

 private:
  void submit();
  void verified(std::string answer);
  void lock_left(std::string answer);
  // Runs `command` on the command thread; `then` gets its answer text here, unless the panel
  // has gone with the window.
  void call(const char* command, Json args, void (NativeStaffUnlock::*then)(std::string));

  StaffUnlockPanel panel_;
  GtkWidget* page_;
  PageCalls& calls_;
  std::function<void()> reload_page_;
  bool shown_ = false;
  bool busy_ = false;
  // Shared with answers in flight, which may arrive after the window has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavri

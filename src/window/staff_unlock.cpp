/*
 * Drives the staff unlock panel through two backend commands run in sequence. A typed password
 * goes to "verify_admin_password", and only a right verdict leads on to "leave_customer_lock".
 * read_password_answer turns the first answer's JSON into success or one of the fixed refusal
 * texts. Answers arrive on another thread and are posted back to the main thread, where the shared
 * alive_ flag drops any that land after this object is destroyed. busy_ blocks a second submit
 * until the whole chain ends.
 */
#include "window/staff_unlock.h"

#include <cstring>
#include <regex>
#include <utility>

#include "base/json_message.h"
#include "host/page_calls.h"
#include "platform/secure_wipe.h"
#include "window/main_thread.h"

namespace kavri {
namespace {

// The page's texts for a refused check, so that staff read the same on either unlock.
constexpr const char* kWrong = "密码不正确";
constexpr const char* kNotConfigured = "尚未设置管理员密码";
constexpr const char* kUnavailable = "无法验证，请稍后再试";

// Under a minute the text counts seconds; from 60 s on it rounds up to whole minutes. For example,
// 61 s gives (61+59)/60 = 2, and 120 s also gives 2.
std::string lockout_text(long seconds) {
  if (seconds < 60) return "尝试次数过多，请 " + std::to_string(seconds) + " 秒后再试";
  return "尝试次数过多，请 " + std::to_string((seconds + 59) / 60) + " 分钟后再试";
}

// The result of an answer {"ok": RESULT}, or null for a failure or a refusal.
const Json* result_of(const Json& answer) {
  // A non-object, or an object without "ok", counts as no result. The value of "ok" itself is not
  // checked here.
  if (!answer.is_object()) return nullptr;
  auto ok = answer.find("ok");
  return ok == answer.end() ? nullptr : &*ok;
}

}  // namespace

PasswordVerdict read_password_answer(const std::string& answer_text) {
  const Json answer = parse_json_message(answer_text);
  // Unparseable text counts as unavailable, never as a wrong password.
  if (!answer.is_object()) return {false, kUnavailable};
  if (const Json* result = result_of(answer)) {
    // Only a literal true unlocks; "ok": false or any other value is reported as unavailable.
    return *result == Json(true) ? PasswordVerdict{true, ""} : PasswordVerdict{false, kUnavailable};
  }
  auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return {false, kUnavailable};
  const std::string code = error->value("code", "");
  if (code == "PASSWORD_INVALID") return {false, kWrong};
  if (code == "PASSWORD_NOT_CONFIGURED") return {false, kNotConfigured};
  // An unknown code, and a missing one, both fall back to the unavailable text.
  if (code != "PASSWORD_LOCKED") return {false, kUnavailable};
  // The backend says how long the lockout has left; each lockout doubles the last.
  static const std::regex left(R"(PASSWORD_LOCKED: retry in (\d{1,9}) s)");
  std::smatch match;
  const std::string message = error->value("message", "");
  // A message that does not match still reports a lockout, using 30 s. The limit of nine digits
  // keeps stol in range; for example, "retry in 125 s" shows (125+59)/60 = 3 minutes.
  if (!std::regex_search(message, match, left)) return {false, lockout_text(30)};
  return {false, lockout_text(std::stol(match[1].str()))};
}

NativeStaffUnlock::NativeStaffUnlock(GtkOverlay* overlay, GtkWidget* page, PageCalls& calls,
                                     std::function<void()> reload_page)
    : page_(page), calls_(calls), reload_page_(std::move(reload_page)) {
  // The entry's "changed" handler is bound to the panel, and all the others to this object. The
  // destructor disconnects by these same two data pointers.
  gtk_overlay_add_overlay(overlay, panel_.root());
  g_signal_connect_swapped(
      panel_.entry(), "changed",
      G_CALLBACK(+[](StaffUnlockPanel* panel) { panel->update_unlock_button(); }), &panel_);
  // A captureless lambda converted with + yields a plain function pointer, which GLib calls with
  // the swapped instance.
  auto submit = +[](NativeStaffUnlock* self) { self->submit(); };
  g_signal_connect_swapped(panel_.entry(), "activate", G_CALLBACK(submit), this);
  g_signal_connect_swapped(panel_.unlock_button(), "clicked", G_CALLBACK(submit), this);
  g_signal_connect_swapped(panel_.reload_button(), "clicked",
                           G_CALLBACK(+[](NativeStaffUnlock* self) { self->reload_page_(); }),
                           this);
}

// Clearing alive_ first makes any answer still queued skip its continuation. The disconnects then
// stop signals from the panel's widgets, which hold their own reference, from reaching a freed
// object.
NativeStaffUnlock::~NativeStaffUnlock() {
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(panel_.entry(), &panel_);
  g_signal_handlers_disconnect_by_data(panel_.entry(), this);
  g_signal_handlers_disconnect_by_data(panel_.unlock_button(), this);
  g_signal_handlers_disconnect_by_data(panel_.reload_button(), this);
}

void NativeStaffUnlock::show() {
  // Repeated calls change nothing. A fresh show clears busy_ and resets the sheet to its locked
  // state.
  if (shown_) return;
  shown_ = true;
  busy_ = false;
  // The dead page takes no key or click while the panel covers it.
  gtk_widget_set_sensitive(page_, FALSE);
  panel_.show_locked();
}

void NativeStaffUnlock::hide() {
  if (!shown_) return;
  shown_ = false;
  gtk_widget_hide(panel_.root());
  gtk_widget_set_sensitive(page_, TRUE);
  gtk_widget_grab_focus(page_);
}

void NativeStaffUnlock::submit() {
  // With the field empty or a check in flight, Enter and clicks do nothing.
  if (busy_ || gtk_entry_get_text_length(panel_.entry()) == 0) return;
  busy_ = true;
  panel_.set_busy(true);
  panel_.set_error("");
  std::string password = gtk_entry_get_text(panel_.entry());
  Json args = {{"password", password}};
  // The local copy is wiped after args is built from it, and the field is emptied too.
  secure_wipe(password);
  gtk_entry_set_text(panel_.entry(), "");
  call("verify_admin_password", std::move(args), &NativeStaffUnlock::verified);
}

void NativeStaffUnlock::verified(std::string answer) {
  const PasswordVerdict verdict = read_password_answer(answer);
  if (verdict.right) {
    // busy_ stays set through the second command, so nothing can be submitted between the two
    // calls.
    call("leave_customer_lock", Json::object(), &NativeStaffUnlock::lock_left);
    return;
  }
  busy_ = false;
  panel_.set_busy(false);
  panel_.set_error(verdict.refusal);
}

void NativeStaffUnlock::lock_left(std::string answer) {
  // Whatever the answer, the chain ends here and the panel becomes usable again.
  busy_ = false;
  panel_.set_busy(false);
  // As on the page: when the lock cannot be left the sheet stays, empty and without a message.
  if (result_of(parse_json_message(answer)) != nullptr) panel_.show_unlocked();
}

void NativeStaffUnlock::call(const char* command, Json args,
                             void (NativeStaffUnlock::*then)(std::string)) {
  // The handler copies alive_, so the flag outlives this object. The continuation runs on the main
  // thread and checks the flag before it touches this.
  calls_.invoke(command, std::move(args), [this, then, alive = alive_](std::string& text) {
    post_to_main([this, then, alive, text = std::move(text)]() mutable {
      if (*alive) (this->*then)(std::move(text));
    });
  });
}

}  // namespace kavri

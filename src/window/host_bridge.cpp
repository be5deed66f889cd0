/*
 * Connects the page's script to the host. The constructor injects the host script and registers a
 * message channel that expects replies; `on_message` checks that each message is a JSON object
 * text, wipes the raw text, and `handle` dispatches it by its `kind`. Commands go to `PageCalls`,
 * and their answer is posted back to the main thread and sent through a shared `PendingReply`.
 * Dialogs are answered on the main thread, by a real dialog or, under WebDriver, by a path from
 * the environment. `WebViewEventSink` pushes backend events into the page by evaluating a script.
 */
#include "window/host_bridge.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/json_message.h"
#include "host/answer.h"
#include "platform/secure_wipe.h"
#include "window/file_dialogs.h"
#include "window/main_thread.h"

namespace kavri {
namespace {

// The same name forms the detail of the reply signal connected in the constructor, so both always
// name the same channel.
constexpr const char* kMessageChannel = "kavriHost";
// Document-start scripts run once the document element exists.
constexpr const char* kLockMarker =
    "document.documentElement.setAttribute('data-customer-lock', '');";
// Only when the web view is driven by WebDriver: the path a dialog answers without showing.
constexpr const char* kAutomationOpenDialog = "KAVRI_AUTOMATION_OPEN_DIALOG";
constexpr const char* kAutomationSaveDialog = "KAVRI_AUTOMATION_SAVE_DIALOG";
// One page message waiting for its answer; answered exactly once, on the main thread.
class PendingReply {
 public:
  // Takes its own references on the reply and the context, so it can outlive the signal handler
  // that received them; copying is deleted so that each reference is released exactly once.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The page's wrapper turns {ok} into a resolution and {error} / {rejected} into a rejection
  // with the envelope object or the plain text.
  // Sends one answer text and wipes our copy: an answer may carry the device token.
  void answer(std::string& text) {
    JSCValue* value = jsc_value_new_string(js_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    // The caller's own string is wiped, which is why `text` is taken by non-const reference.
    secure_wipe(text);
  }
  void ok(Json result) {
    std::string text = ok_answer_text(std::move(result));
    answer(text);
  }
  void rejected(std::string reason) {
    std::string text = rejected_answer_text(std::move(reason));
    answer(text);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

}  // namespace

void WebViewEventSink::attach(WebKitWebView* view) {
  // The weak pointer is removed from the old view before the field changes; otherwise that view's
  // finalization would later write null into a field that now names another view.
  if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), (gpointer*)&view_);
  view_ = view;
  if (view_ != nullptr) g_object_add_weak_pointer(G_OBJECT(view_), (gpointer*)&view_);
}

void WebViewEventSink::emit(const std::string& name, const Json& payload) {
  // JSON texts are JavaScript expressions, so the call needs no further quoting.
  std::string script = "window.kavriHost?.[Symbol.for('kavri.host.deliverEvent')](" +
                       encode_json_lenient(Json(name)) + "," + encode_json_lenient(payload) + ");";
  // The task captures `this`, so the sink must still exist when the main loop runs it.
  post_to_main([this, script = std::move(script)] {
    // Checked on the main thread, where the weak pointer is cleared when the view is finalized.
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

HostBridge::HostBridge(PageCalls& calls, std::filesystem::path cache_dir,
                       WebKitUserContentManager* content, GBytes* host_script)
    : calls_(calls),
      cache_dir_(std::move(cache_dir)),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      lock_marker_(webkit_user_script_new(kLockMarker, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                          nullptr)) {
  // The `GBytes` data carries no terminating NUL, so it is copied into a `std::string` to get a C
  // string for `webkit_user_script_new`.
  gsize length = 0;
  const char* source = static_cast<const char*>(g_bytes_get_data(host_script, &length));
  std::string script(source, length);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  // A null world name registers the handler in the page's default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
}

HostBridge::~HostBridge() {
  webkit_user_script_unref(lock_marker_);
  g_object_unref(content_);
}

void HostBridge::mark_customer_lock(bool held) {
  // Skipping a repeated call avoids adding the marker twice or removing one that was never added.
  // Since the marker runs at document start, the change only affects the next document load.
  if (held == lock_marked_) return;
  lock_marked_ = held;
  if (held) {
    webkit_user_content_manager_add_script(content_, lock_marker_);
  } else {
    webkit_user_content_manager_remove_script(content_, lock_marker_);
  }
}

void HostBridge::attach(WebKitWebView* view, GtkWindow* window) {
  // The same weak-pointer swap as `WebViewEventSink::attach`, applied to both the view and the
  // window.
  if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), (gpointer*)&view_);
  if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), (gpointer*)&window_);
  view_ = view;
  window_ = window;
  if (view_ != nullptr) g_object_add_weak_pointer(G_OBJECT(view_), (gpointer*)&view_);
  if (window_ != nullptr) g_object_add_weak_pointer(G_OBJECT(window_), (gpointer*)&window_);
}

gboolean HostBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<HostBridge*>(self);
  JSCContext* js = jsc_value_get_context(message);
  if (!jsc_value_is_string(message)) {
    // A temporary `PendingReply` answers at once and drops its references when the statement ends.
    PendingReply(reply, js).rejected("host message must be a JSON text");
    // `TRUE` tells WebKit that this handler answers the reply, including in the rejection cases.
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  Json parsed = parse_json_message(text);
  // The text may carry the admin password or the device token.
  secure_wipe(text, std::strlen(text));
  g_free(text);
  if (parsed.is_discarded() || !parsed.is_object()) {
    PendingReply(reply, js).rejected("host message is not a JSON object");
    return TRUE;
  }
  bridge->handle(parsed, reply, js);
  secure_wipe_json(parsed);  // the arguments were copied for the command thread
  return TRUE;
}

void HostBridge::handle(const Json& message, WebKitScriptMessageReply* reply, JSCContext* js) {
  // A missing `kind` yields an empty string, which falls through to the "unknown host message"
  // rejection.
  std::string kind = message.value("kind", "");
  if (kind == "invoke") {
    auto command = message.find("command");
    auto args = message.find("args");
    // Only the presence of `args` is checked; any JSON type is passed on.
    if (command == message.end() || !command->is_string() || args == message.end()) {
      PendingReply(reply, js).rejected("invoke needs a command name and arguments");
      return;
    }
    invoke(command->get<std::string>(), *args, reply, js);
  } else if (kind == "appCacheDir") {
    PendingReply(reply, js).ok(cache_dir_.string());
  } else if (kind == "compositing") {
    // Read from the view itself, so the answer is the policy in force, probe or not.
    PendingReply(reply, js).ok(view_ != nullptr && webkit_settings_get_hardware_acceleration_policy(
                                                       webkit_web_view_get_settings(view_)) ==
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  } else if (kind == "openDialog" || kind == "saveDialog") {
    // Missing options default to an empty object, so `from_json` receives defaults rather than
    // null.
    show_dialog(kind, message.contains("options") ? message["options"] : Json::object(), reply, js);
  } else {
    PendingReply(reply, js).rejected("unknown host message `" + kind + "`");
  }
}

void HostBridge::invoke(std::string command, Json args, WebKitScriptMessageReply* reply,
                        JSCContext* js) {
  // Shared ownership lets the reply outlive this call: the completion may run on the command
  // thread and is then copied into a main-thread task, and the references are released with the
  // last copy.
  auto pending = std::make_shared<PendingReply>(reply, js);
  calls_.invoke(std::move(command), std::move(args), [pending](std::string& answer) {
    // The lambda is `mutable` so that `answer` can receive the moved string by non-const reference
    // and wipe it.
    post_to_main([pending, answer = std::move(answer)]() mutable { pending->answer(answer); });
  });
}

void HostBridge::show_dialog(const std::string& kind, const Json& options,
                             WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(reply, js);
  bool open = kind == "openDialog";
  try {
    // Checked first, so that automation sees the same refusals as a person would.
    std::optional<OpenDialogOptions> open_options;
    std::optional<SaveDialogOptions> save_options;
    if (open) {
      open_options = OpenDialogOptions::from_json(options);
    } else {
      save_options = SaveDialogOptions::from_json(options);
    }
    if (view_ != nullptr && webkit_web_view_is_controlled_by_automation(view_)) {
      const char* path = std::getenv(open ? kAutomationOpenDialog : kAutomationSaveDialog);
      if (path != nullptr) {
        // An empty path stands for a cancelled dialog.
        pending->ok(path[0] == '\0' ? Json(nullptr)
                    : open          ? open_options->answer_for(path)
                                    : Json(path));
        return;
      }
    }
    // When the variable is unset, even an automated view falls through to a real dialog.
    DialogAnswer answer = [pending](Json chosen) { pending->ok(std::move(chosen)); };
    if (open) {
      show_open_dialog(window_, *open_options, std::move(answer));
    } else {
      show_save_dialog(window_, *save_options, std::move(answer));
    }
  } catch (const DialogOptionsRejected& rejection) {
    pending->rejected(rejection.what());
  }
}

}  // namespace kavri

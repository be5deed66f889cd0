#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "host/page_calls.h"
#include "platform/event_sink.h"

namespace kavri {

// Delivers backend events to the page's kavriHost.listen callbacks. emit() may be called from
// any thread; the delivery runs on the main thread.
class WebViewEventSink final : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override;
  // Main thread only. Null (the default, and once the view is gone) drops events.
  void attach(WebKitWebView* view);

 private:
  WebKitWebView* view_ = nullptr;  // weak pointer, main thread only
};

// The page's side of the command bridge: injects window.kavriHost at document start and answers
// its messages. Commands go to the host's per-call glue, which runs them on the command thread in
// call order; dialogs and the cache directory are answered on the main thread.
class HostBridge {
 public:
  HostBridge(PageCalls& calls, std::filesystem::path cache_dir, WebKitUserContentManager* content,
             GBytes* host_script);
  HostBridge(const HostBridge&) = delete;
  HostBridge& operator=(const HostBridge&) = delete;

  ~HostBridge();

  // Main thread only; the view whose window hosts dialogs.
  void attach(WebKitWebView* view, GtkWindow* window);
  // Main thread only, before a load: whether the page loads under the customer lock. If so its
  // document element carries `data-customer-lock` from document start, so that its first frame
  // can hide the staff's setup screen before any script has asked the backend.
  void mark_customer_lock(bool held);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(const Json& message, WebKitScriptMessageReply* reply, JSCContext* js);
  void invoke(std::string command, Json args, WebKitScriptMessageReply* reply, JSCContext* js);
  void show_dialog(const std::string& kind, const Json& options, WebKitScriptMessageReply* reply,
                   JSCContext* js);

  PageCalls& calls_;
  std::filesystem::path cache_dir_;
  WebKitUserContentManager* content_;
  WebKitUserScript* lock_marker_;
  bool lock_marked_ = false;
  WebKitWebView* view_ = nullptr;  // weak pointers, main thread only
  GtkWindow* window_ = nullptr;
};

}  // namespace kavri

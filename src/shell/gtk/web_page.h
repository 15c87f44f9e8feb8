#pragma once
// The web view that shows the front end: our scheme only, the bridge injected at document start,
// calls from the page handed on only when the page is ours, no default context menu.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace tarvolin::gtk {

// The page's pending answer to one call. Answer on the main thread; the handle may be dropped
// on any thread (its WebKit objects are released on the main thread).
class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply();
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  void answer(const std::string& text);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct PageHooks {
  std::function<void(std::string call_json, std::shared_ptr<ScriptReply> reply)> call;
  std::function<void()> ready;        // the bridge of a new document exists
  std::function<void()> load_started;  // the current document is going away
  // The web process behind the page ended (a crash, the system's memory limit): the view shows
  // its last picture and takes nothing until a new load. `reason` is for the log.
  std::function<void(const char* reason)> process_ended;
};

class WebPage {
 public:
  // `origin` is the only origin ("scheme://host") whose pages may call or be navigated to.
  // `trace_page`: the page writes its trace lines (see bridge_bootstrap_script).
  WebPage(std::string origin, PageHooks hooks, bool trace_page);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load(const std::string& uri);
  // Runs `script` in the page (main thread).
  void run_script(const std::string& script);

 private:
  bool is_ours(const char* uri) const;
  static gboolean on_call(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  std::string origin_;
  PageHooks hooks_;
  WebKitUserContentManager* content_;  // owned reference
  WebKitWebView* view_;                // owned reference (its container holds another)
};

}  // namespace tarvolin::gtk

/*
 * Builds one WebKit view on its own content manager. The bridge script is injected into the top
 * frame at document start. Two script message handlers carry calls, which expect a reply, and
 * ready notices; the view's signals feed the PageHooks. Calls and ready notices go on only while
 * the view's current URI lies under origin_. Navigation elsewhere and new windows are ignored, and
 * the context menu never shows. ScriptReply holds WebKit's reply so a call can be answered later.
 */
#include "shell/gtk/web_page.h"

#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarvolin::gtk {

// Takes its own references, so the handle outlives the signal that delivered the reply.
ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

ScriptReply::~ScriptReply() {
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  // A call may end on a task thread; WebKit's objects are released where WebKit lives.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* held = static_cast<Held*>(data);
        webkit_script_message_reply_unref(held->reply);
        g_object_unref(held->context);
        delete held;
        return G_SOURCE_REMOVE;
      },
      new Held{reply_, context_}, nullptr);
}

void ScriptReply::answer(const std::string& text) {
  // The text is JSON, so it holds no NUL byte.
  GObjectPtr<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
  // The page receives the JSON text as a string value, not as a parsed object.
  webkit_script_message_reply_return_value(reply_, value.get());
}

WebPage::WebPage(std::string origin, PageHooks hooks, bool trace_page)
    : origin_(std::move(origin)), hooks_(std::move(hooks)), content_(webkit_user_content_manager_new()) {
  WebKitUserScript* bootstrap = webkit_user_script_new(
      bridge_bootstrap_script(trace_page).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, bootstrap);
  // The content manager holds its own reference, so ours is dropped.
  webkit_user_script_unref(bootstrap);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kCallHandler, nullptr);
  webkit_user_content_manager_register_script_message_handler(content_, kReadyHandler);
  // The signal detail names the handler, so each callback hears only its own handler's messages.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kCallHandler).c_str(),
                   G_CALLBACK(on_call), this);
  g_signal_connect(content_, (std::string("script-message-received::") + kReadyHandler).c_str(),
                   G_CALLBACK(on_ready), this);

  // Sinking the floating reference makes the view ours; it survives removal from its container and
  // is freed only in the destructor.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_user_content_manager(content_)));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page's console goes to standard output: the program's only diagnostics of the page.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  // Returning TRUE from context-menu stops the default menu.
  g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*,
                                                         GdkEvent*, WebKitHitTestResult*,
                                                         gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

WebPage::~WebPage() {
  // Handlers are cut before the unrefs, so no late signal reaches a destroyed WebPage.
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  g_object_unref(content_);
}

bool WebPage::is_ours(const char* uri) const {
  if (!uri) return false;
  const std::string_view u(uri);
  return u.size() > origin_.size() && u.starts_with(origin_) && u[origin_.size()] == '/';
}

void WebPage::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

void WebPage::run_script(const std::string& script) {
  // There is no cancellable and no callback: the script's result and any error are dropped.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Messages carry no origin: the view's current page decides whether the call is trusted.
gboolean WebPage::on_call(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  // The check uses the URI at the moment the message arrives, not the sender's.
  if (!self->is_ours(webkit_web_view_get_uri(self->view_))) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    // The reply has been answered here, so the message counts as handled.
    return TRUE;
  }
  GCharPtr json(jsc_value_to_json(value, 0));
  auto pending = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  // If the value cannot be turned into JSON, the hook gets an empty string.
  self->hooks_.call(json ? std::string(json.get()) : std::string(), std::move(pending));
  return TRUE;
}

void WebPage::on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  if (self->is_ours(webkit_web_view_get_uri(self->view_))) self->hooks_.ready();
}

gboolean WebPage::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebPage*>(data);
  // Responses keep WebKit's default. Only navigation actions to our origin pass; new-window
  // requests and everything else are ignored below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (self->is_ours(webkit_uri_request_get_uri(request))) return FALSE;
  }
  webkit_policy_decision_ignore(decision);  // other sites and new windows
  return TRUE;
}

void WebPage::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only the start of a load is reported; other load events are left out.
  if (event == WEBKIT_LOAD_STARTED) static_cast<WebPage*>(data)->hooks_.load_started();
}

void WebPage::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // This text covers every reason other than the two checked below.
  const char* text = "ended by the program";
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) text = "crashed";
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) text = "over its memory limit";
  static_cast<WebPage*>(data)->hooks_.process_ended(text);
}

}  // namespace tarvolin::gtk

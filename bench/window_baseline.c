/* The floor for the window's start-up benchmark: a minimal WebKitGTK window of the same size
 * that serves one page from its own scheme; the page logs its first frame, makes one call and logs
 * the answer. */
#include <string.h>
#include <webkit2/webkit2.h>

/* The requestAnimationFrame callback logs the first frame. postMessage to the "bench" handler
   returns a promise that resolves with the native reply, which is then logged. */
static const char* kPage =
    "<!doctype html><html><head><meta charset='UTF-8'><title>baseline</title></head><body>"
    "<h1>baseline</h1><script>"
    "requestAnimationFrame(() => console.info('baseline-page: drawn'));"
    "window.webkit.messageHandlers.bench.postMessage('hello')"
    ".then((r) => console.info('baseline-page: reply ' + r));"
    "</script></body></html>";

/* Answers every request on the bench scheme with the same page, whatever the path. The stream
   wraps the static text with no destroy function, and both references are dropped once the
   response is finished. */
static void serve(WebKitURISchemeRequest* request, gpointer data) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)strlen(kPage));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/* Replies with the text {"ok":true} as a JavaScript string. Returning TRUE tells WebKit this
   handler took the reply. */
static gboolean on_message(WebKitUserContentManager* m, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  /* Registered on the default context before the view exists, so the view's first load can use the
     scheme. */
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bench", serve, NULL, NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  /* The name must match window.webkit.messageHandlers.bench in the page and the "::bench" detail
     of the signal. */
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  /* Console messages go to standard output, where the "baseline-page:" lines can be read. */
  webkit_settings_set_enable_write_console_messages_to_stdout(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  /* Closing the window ends gtk_main, and with it the process. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}

/*
 * Registers the custom scheme on a WebKit context and answers each of its requests from the
 * embedded assets. A request for a known path under the asset origin gets the asset's bytes and
 * type with status 200; anything else gets a plain-text 404.
 */
#include "shell/gtk/asset_scheme.h"

#include <string>

#include "config/app_config.h"
#include "config/assets.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarvolin::gtk {

namespace {

// The bytes move into a heap string that the GBytes frees when its last reference goes, so the
// stream can still read them after this returns.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string bytes,
            std::string_view mime) {
  const gsize size = bytes.size();
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), size,
                                            [](gpointer p) { delete static_cast<std::string*>(p); },
                                            owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  // The stream holds its own reference to the bytes, so dropping this one leaves them alive.
  g_bytes_unref(data);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Only tarvolin://localhost/… is ours; the path selects the asset.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin(kAssetOrigin);
  const bool ours = uri.size() > origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
                    uri[origin.size()] == '/';
  auto asset = ours ? find_asset(webkit_uri_scheme_request_get_path(request)) : std::nullopt;
  if (!asset) return finish(request, 404, "Not Found", "Not Found", "text/plain");
  finish(request, 200, "OK", std::move(asset->bytes), asset->mime);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(kAssetScheme);
  // No user data and no destroy function are passed.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  // Pages from it count as a secure context, like pages served over HTTPS.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace tarvolin::gtk

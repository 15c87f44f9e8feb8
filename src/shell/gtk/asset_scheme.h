#pragma once
// Serves the embedded front end to the web view under our own scheme (tarvolin://localhost/…).

#include <webkit2/webkit2.h>

namespace tarvolin::gtk {

// Registers the scheme on `context`; call before the first web view of that context exists.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace tarvolin::gtk

#pragma once
// The front end's files, embedded in the program as a Brotli-compressed table, and the product
// icon. Served to the web view (and by the developer tool) by request path.

#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

struct Asset {
  std::string bytes;      // unpacked
  std::string_view mime;  // exact, e.g. "text/javascript"
};

// The asset for a request path ("/index.html", "index.html", "/" for the start page; a query or
// fragment is ignored, percent escapes are decoded); nothing for an unknown path.
std::optional<Asset> find_asset(std::string_view request_path);

// The MIME type a file name's extension stands for; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// The product icon (PNG).
std::string_view embedded_icon_png();

}  // namespace tarvolin

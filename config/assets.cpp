/*
 * Serves the embedded front-end files. find_asset turns a request path into a table key and scans
 * the generated table for an exact match. It then decompresses that entry's Brotli bytes to their
 * recorded size and pairs them with the MIME type of the key's extension. The icon is handed out
 * as stored, without unpacking.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "config/asset_table.h"

namespace tarvolin {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kMimeTypes{{
    {"html", "text/html"},       {"htm", "text/html"},           {"css", "text/css"},
    {"js", "text/javascript"},   {"mjs", "text/javascript"},     {"json", "application/json"},
    {"map", "application/json"}, {"png", "image/png"},           {"svg", "image/svg+xml"},
    {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
    {"webp", "image/webp"},      {"ico", "image/x-icon"},        {"woff", "font/woff"},
    {"woff2", "font/woff2"},     {"ttf", "font/ttf"},            {"otf", "font/otf"},
    {"txt", "text/plain"},       {"wasm", "application/wasm"},
}};

// Returns -1 for any character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The table key for a request path: query and fragment dropped, escapes decoded, one leading
// slash, and the start page for the bare root.
std::string table_key(std::string_view request_path) {
  // For example, "/app%20x.js?v=1" becomes the key "/app x.js".
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string key = "/";
  for (size_t i = 0; i < request_path.size(); ++i) {
    char c = request_path[i];
    // An escape needs two hex digits after the '%'; any other '%' is kept as it is.
    if (c == '%' && i + 2 < request_path.size() && hex_value(request_path[i + 1]) >= 0 &&
        hex_value(request_path[i + 2]) >= 0) {
      key += static_cast<char>(hex_value(request_path[i + 1]) * 16 + hex_value(request_path[i + 2]));
      i += 2;
    } else if (!(c == '/' && key.size() == 1)) {
      key += c;
    }
  }
  // An empty path, or one made only of slashes, means the start page.
  if (key == "/") key = "/index.html";
  return key;
}

std::optional<std::string> unpack(const embedded::Entry& entry) {
  // The buffer is sized from the table. Decoding must succeed and fill exactly that size, or
  // nothing is returned.
  std::string out(entry.unpacked_size, '\0');
  size_t size = out.size();
  auto result = BrotliDecoderDecompress(entry.packed.size(),
                                        reinterpret_cast<const uint8_t*>(entry.packed.data()),
                                        &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.unpacked_size) return std::nullopt;
  return out;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash, as in "/a.b/c", means the name has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext;
  // ASCII letters are lowered, so "LOGO.PNG" matches "png".
  for (char c : path.substr(dot + 1)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const auto& [e, mime] : kMimeTypes) {
    if (e == ext) return mime;
  }
  return "application/octet-stream";
}

std::optional<Asset> find_asset(std::string_view request_path) {
  const std::string key = table_key(request_path);
  for (size_t i = 0; i < embedded::kAssetCount; ++i) {
    const embedded::Entry& entry = embedded::kAssets[i];
    if (entry.path != key) continue;
    auto bytes = unpack(entry);
    // A matching entry that fails to unpack ends the search with nothing.
    if (!bytes) return std::nullopt;
    return Asset{std::move(*bytes), mime_type_for(key)};
  }
  return std::nullopt;
}

std::string_view embedded_icon_png() { return embedded::kIconPng; }

}  // namespace tarvolin

/*
 * Decides whether a developer-tool request may proceed and answers the parts that need no network.
 * The token is accepted from the query, a header or a cookie, and an Origin header, when present,
 * must equal the server's own. The /test hooks drive the DevHost's scripted dialog, drop events
 * and recording opener, and other paths are looked up among the embedded assets. The server's
 * respond applies refuse_unless_allowed before any hook or asset is served.
 */
#include "dev/http_routes.h"

#include <boost/beast/version.hpp>

#include "config/assets.h"
#include "shell/ipc.h"

namespace tarvolin::dev {

namespace {

// Compares without an early exit, so the time taken does not tell how much of a guess matched.
bool same_secret(std::string_view a, std::string_view b) {
  // Only the length check can return early; inputs of equal length always walk every byte, ORing
  // the differences together.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The value of `key` in a "k=v<sep>k=v" list, blanks after a separator skipped.
std::optional<std::string_view> find_pair(std::string_view list, std::string_view key, char sep) {
  while (!list.empty()) {
    size_t end = list.find(sep);
    std::string_view item = list.substr(0, end);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // The length test rejects an empty value, and the '=' test keeps a longer key such as tokenx=1
    // from matching the key token.
    if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == '=') {
      return item.substr(key.size() + 1);
    }
    // The last item has no separator after it, so npos ends the walk once that item has been
    // checked.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string_view header_value(const Request& req, std::string_view name) {
  auto it = req.find(boost::beast::string_view(name.data(), name.size()));
  // A missing header gives an empty view, which callers compare like any other value.
  if (it == req.end()) return {};
  auto v = it->value();
  return {v.data(), v.size()};
}

Result<nlohmann::json, std::string> read_object(const Request& req) {
  auto json = read_json_text(req.body());
  if (!json) return Err{json.error()};
  if (!json->is_object()) return Err{std::string("expected a JSON object")};
  return json;
}

Response bad_request(const Request& req, std::string text) {
  return text_response(req, http::status::bad_request, std::move(text));
}

Response hook_dialog(const Request& req, DevHost& host) {
  auto body = read_object(req);
  if (!body) return bad_request(req, body.error());
  // Any JSON value, null included, becomes the dialogs' next result; only a missing key is
  // refused.
  if (!body->contains("result")) return bad_request(req, "missing \"result\"");
  host.dialogs().set_next_result((*body)["result"]);
  return json_response(req, http::status::ok, "{\"ok\":true}");
}

Response hook_drop(const Request& req, DevHost& host) {
  auto body = read_object(req);
  if (!body) return bad_request(req, body.error());
  auto paths = body->find("paths");
  if (paths == body->end() || !paths->is_array()) return bad_request(req, "missing \"paths\"");
  // Every path must be a string before anything is sent, so a bad list emits no event.
  for (const auto& p : *paths) {
    if (!p.is_string()) return bad_request(req, "\"paths\" must hold texts");
  }
  // The same payload goes out as a drag-enter and then a drop, in that order; the results of emit
  // are ignored.
  std::string payload = dump_json(nlohmann::ordered_json{{"paths", *paths}});
  (void)host.shell().emit(kEventDragEnter, payload);
  (void)host.shell().emit(kEventDrop, payload);
  return json_response(req, http::status::ok, "{\"ok\":true}");
}

}  // namespace

Response text_response(const Request& req, http::status status, std::string body,
                       std::string_view content_type) {
  Response res{status, req.version()};
  res.set(http::field::server, "tarvolin-dev");
  res.set(http::field::content_type,
          boost::beast::string_view(content_type.data(), content_type.size()));
  res.set(http::field::cache_control, "no-store");
  // The connection stays open only if the request asked for it; prepare_payload then sets
  // Content-Length from the body.
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response json_response(const Request& req, http::status status, std::string body) {
  return text_response(req, status, std::move(body), "application/json");
}

std::string_view request_path(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  // For example, /index.html?token=abc gives /index.html; a target without ? is returned whole.
  return target.substr(0, target.find('?'));
}

std::optional<TokenSource> find_token(const Request& req, const std::string& token) {
  std::string_view target(req.target().data(), req.target().size());
  if (size_t q = target.find('?'); q != std::string_view::npos) {
    auto given = find_pair(target.substr(q + 1), "token", '&');
    // Sources are tried in the order query, header, cookie, and the first match is returned;
    // respond relies on a Query result to set the cookie.
    if (given && same_secret(*given, token)) return TokenSource::Query;
  }
  if (auto given = header_value(req, kTokenHeader); same_secret(given, token)) {
    return TokenSource::Header;
  }
  auto cookie = find_pair(header_value(req, "Cookie"), kTokenCookie, ';');
  if (cookie && same_secret(*cookie, token)) return TokenSource::Cookie;
  return std::nullopt;
}

std::optional<Response> refuse_unless_allowed(const Request& req, const std::string& token,
                                              const std::string& own_origin) {
  if (!find_token(req, token)) {
    return text_response(req, http::status::forbidden, "missing or wrong token");
  }
  // A request without an Origin header passes this check; only a present and different Origin is
  // refused.
  if (req.find(http::field::origin) != req.end() && header_value(req, "Origin") != own_origin) {
    return text_response(req, http::status::forbidden, "requests from other origins are refused");
  }
  return std::nullopt;
}

std::optional<Response> handle_test_hook(const Request& req, DevHost& host) {
  std::string_view path = request_path(req);
  auto method_is = [&](http::verb v) { return req.method() == v; };
  if (path == "/test/dialog" && method_is(http::verb::post)) return hook_dialog(req, host);
  if (path == "/test/drop" && method_is(http::verb::post)) return hook_drop(req, host);
  if (path == "/test/opened" && method_is(http::verb::get)) {
    return json_response(req, http::status::ok, dump_json(host.opener().opened()));
  }
  // Known hook paths with the wrong method get 405 here rather than falling through to the asset
  // lookup.
  if (path == "/test/dialog" || path == "/test/drop" || path == "/test/opened") {
    return text_response(req, http::status::method_not_allowed, "method not allowed");
  }
  return std::nullopt;
}

Response asset_response(const Request& req) {
  auto asset = find_asset(request_path(req));
  if (!asset) return text_response(req, http::status::not_found, "not found");
  Response res = text_response(req, http::status::ok, std::move(asset->bytes), asset->mime);
  // For HEAD the body is dropped, but Content-Length keeps the size a GET would send.
  if (req.method() == http::verb::head) {
    auto size = res.body().size();
    res.body().clear();
    res.content_length(size);
  }
  return res;
}

}  // namespace tarvolin::dev

#pragma once
// The request handling of the developer tool's HTTP host that needs no network: the token and
// origin checks, the test hooks and the embedded front end.

#include <optional>
#include <string>

#include <boost/beast/http.hpp>

#include "dev/dev_host.h"

namespace tarvolin::dev {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline constexpr const char* kTokenHeader = "X-Tarvolin-Token";
inline constexpr const char* kTokenCookie = "tarvolin_token";

Response text_response(const Request& req, http::status status, std::string body,
                       std::string_view content_type = "text/plain; charset=utf-8");
Response json_response(const Request& req, http::status status, std::string body);

// The request path without its query.
std::string_view request_path(const Request& req);

// How the request proved it may talk to us; nullopt when it did not.
enum class TokenSource { Query, Header, Cookie };
std::optional<TokenSource> find_token(const Request& req, const std::string& token);

// A 403 when the token is missing or wrong or the Origin is not `own_origin`; else nullopt.
std::optional<Response> refuse_unless_allowed(const Request& req, const std::string& token,
                                              const std::string& own_origin);

// POST /test/dialog, POST /test/drop, GET /test/opened; nullopt for other paths.
std::optional<Response> handle_test_hook(const Request& req, DevHost& host);

// A file of the embedded front end, or 404.
Response asset_response(const Request& req);

}  // namespace tarvolin::dev

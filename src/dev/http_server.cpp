/*
 * Serves the developer tool over HTTP on the loopback address, with everything running on its own
 * io_context. accept_loop spawns one session coroutine per connection. Each session reads requests
 * and has respond check the token and origin, then route to invoke, the test hooks or the assets.
 * A permitted GET /ipc/events instead becomes a long-lived server-sent events stream. publish may
 * be called from any thread: it posts the frame to the io thread, where broadcast queues it on
 * each live stream and wakes that stream's writer; listen must succeed before run serves anything.
 */
#include "dev/http_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "dev/http_routes.h"

namespace tarvolin::dev {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace std::chrono_literals;

// as_tuple makes each awaited operation return its error code alongside the result instead of
// throwing, so every call site checks ec itself.
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);
constexpr size_t kMaxHeaderBytes = 16 * 1024;
// Per stream: a reader that falls this many frames behind is closed rather than buffered further.
constexpr size_t kMaxQueuedEvents = 10000;
constexpr auto kIdleTimeout = 60s;
constexpr auto kWriteTimeout = 30s;
// A quiet stream gets a comment line this often, so a peer that has gone away shows up as a write
// error.
constexpr auto kHeartbeat = 15s;
constexpr auto kDrainTimeout = 2s;
// drain stops after 1 MiB or after kDrainTimeout, whichever comes first.
constexpr size_t kMaxDrainBytes = 1024 * 1024;

// One open event stream: the events not yet written, and a timer that wakes its writer.
struct EventSubscriber {
  explicit EventSubscriber(asio::any_io_executor ex) : wake(ex) {}
  std::deque<std::string> queue;
  asio::steady_timer wake;
  // Set by broadcast when the queue is full; the writer then ends the stream.
  bool overflowed = false;
};

using ReplyChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

struct HttpServer::Impl {
  Impl(DevHost& h, std::string t)
      : host(h), token(std::move(t)), acceptor(io), signals(io, SIGINT, SIGTERM) {}

  asio::io_context io;
  DevHost& host;
  std::string token;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  uint16_t port = 0;
  std::vector<std::weak_ptr<EventSubscriber>> subscribers;  // touched on the io thread only

  // port is 0 until listen has bound the socket, so the origin is right only afterwards;
  // refuse_unless_allowed compares it exactly with the Origin header.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> session(tcp::socket socket);
  asio::awaitable<Response> invoke(const Request& req);
  asio::awaitable<void> stream_events(beast::tcp_stream& stream);
  asio::awaitable<Response> respond(const Request& req);
  void broadcast(const std::string& frame);
};

namespace {

Response read_error_response(const boost::system::error_code& ec) {
  // The parser failed, so there is no real request to take the version or keep-alive from; this
  // one makes the answer HTTP/1.1 with Connection: close.
  Request dummy{http::verb::get, "/", 11};
  dummy.keep_alive(false);
  if (ec == http::error::body_limit) {
    return text_response(dummy, http::status::payload_too_large, "request body too large");
  }
  if (ec == http::error::header_limit) {
    return text_response(dummy, http::status::request_header_fields_too_large, "headers too large");
  }
  return text_response(dummy, http::status::bad_request, "malformed request");
}

bool is_http_parse_error(const boost::system::error_code& ec) {
  // Keeps only Beast HTTP parser errors. A peer that closes between requests (end_of_stream) or in
  // the middle of one (partial_message) gets no answer. Socket errors and timeouts belong to
  // another category and also just close the connection.
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::string sse_frame(const std::string& event, const std::string& payload) {
  // For example, event x with payload {} gives "event: x\ndata: {}\n\n"; the blank line ends the
  // frame.
  return "event: " + event + "\ndata: " + payload + "\n\n";
}

// After refusing a request the peer may still be sending it; closing with unread data would
// reset the connection and could lose the answer. Read and discard a bounded amount first.
asio::awaitable<void> drain(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  // Shutting down the send side first marks the answer as complete while the peer's remaining
  // bytes are read.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 16384> scratch;
  size_t total = 0;
  stream.expires_after(kDrainTimeout);
  while (total < kMaxDrainBytes) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(scratch), kUse);
    if (ec) break;
    total += n;
  }
}

}  // namespace

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kUse);
    // Aborted means the acceptor was closed, which ends the loop; other accept errors are skipped
    // so that listening goes on.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    asio::co_spawn(io, session(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> HttpServer::Impl::session(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // The buffer outlives each parser, so bytes read past the end of one request, such as a
  // pipelined next request, are kept for the next read.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    // kMaxCallBytes caps the body; a larger one fails with body_limit and gets a 413.
    parser.body_limit(kMaxCallBytes);
    // Restarted for every request, so a keep-alive connection that stays idle for 60 s is closed.
    stream.expires_after(kIdleTimeout);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kUse);
    if (ec) {
      if (is_http_parse_error(ec)) {
        Response res = read_error_response(ec);
        stream.expires_after(kWriteTimeout);
        co_await http::async_write(stream, res, kUse);
        // The parser may stop before the peer has sent its whole request, so the rest is drained
        // before the connection is shut down.
        co_await drain(stream);
      }
      break;
    }
    Request req = parser.release();
    // A GET to /ipc/events that passes the checks becomes a stream, and the connection ends with
    // it. A refused one falls through to respond, which answers with the 403.
    if (request_path(req) == "/ipc/events" && req.method() == http::verb::get &&
        !refuse_unless_allowed(req, token, origin())) {
      co_await stream_events(stream);
      break;
    }
    Response res = co_await respond(req);
    // keep mirrors the request's keep-alive as text_response set it; a write error or Connection:
    // close ends the session.
    bool keep = res.keep_alive();
    stream.expires_after(kWriteTimeout);
    auto [wec, wn] = co_await http::async_write(stream, res, kUse);
    if (wec || !keep) break;
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<Response> HttpServer::Impl::respond(const Request& req) {
  // Every route, assets and test hooks included, needs the token, and also a matching Origin
  // whenever an Origin header is sent.
  if (auto refused = refuse_unless_allowed(req, token, origin())) co_return std::move(*refused);
  std::string_view path = request_path(req);
  if (path == "/ipc/invoke") {
    if (req.method() != http::verb::post) {
      co_return text_response(req, http::status::method_not_allowed, "use POST");
    }
    co_return co_await invoke(req);
  }
  // Reached only by methods other than GET, since an allowed GET was streamed in session and a
  // refused one was answered above.
  if (path == "/ipc/events") {
    co_return text_response(req, http::status::method_not_allowed, "use GET");
  }
  if (auto hook = handle_test_hook(req, host)) co_return std::move(*hook);
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    co_return text_response(req, http::status::method_not_allowed, "method not allowed");
  }
  Response res = asset_response(req);
  // A page opened with the token in its URL gets it as a cookie too, so the files it loads
  // (which cannot carry a header or a query) are let in.
  if (find_token(req, token) == TokenSource::Query) {
    // HttpOnly keeps page scripts from reading the cookie, and SameSite=Strict keeps requests
    // started by other sites from carrying it.
    res.set(http::field::set_cookie,
            std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
  }
  co_return res;
}

asio::awaitable<Response> HttpServer::Impl::invoke(const Request& req) {
  auto message = read_call_message(req.body());
  if (!message) {
    Reply refused = Reply::failure(message.error());
    co_return json_response(req, http::status::bad_request, reply_message(refused));
  }
  // With capacity 1, try_send stores the reply even when no receiver is waiting yet, so the
  // replying thread does not block.
  auto channel = std::make_shared<ReplyChannel>(io.get_executor(), 1);
  // The reply may come from any thread; the channel hands it back to this one.
  ReplyFn reply = [channel](Reply r) {
    channel->try_send(boost::system::error_code{}, reply_message(r));
  };
  Call call{std::move(message->cmd), std::move(message->body), reply};
  // route_call may reply before it returns or later from another thread; either way the text waits
  // in the channel until async_receive takes it here on the io thread.
  route_call(host.app(), host.facilities(), std::move(call));
  auto [ec, text] = co_await channel->async_receive(kUse);
  // A failed receive becomes a 500, because no reply text came back.
  if (ec) co_return text_response(req, http::status::internal_server_error, "no reply");
  co_return json_response(req, http::status::ok, std::move(text));
}

asio::awaitable<void> HttpServer::Impl::stream_events(beast::tcp_stream& stream) {
  // The coroutine holds the only shared_ptr and subscribers keeps a weak one, so returning from
  // this function is what removes the stream from broadcast.
  auto sub = std::make_shared<EventSubscriber>(io.get_executor());
  subscribers.push_back(sub);
  // A raw header with no Content-Length, so the body runs until the connection closes; the ':
  // connected' comment is the first data the client sees.
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "Connection: keep-alive\r\nServer: tarvolin-dev\r\n\r\n: connected\n\n";
  stream.expires_after(kWriteTimeout);
  auto [hec, hn] = co_await asio::async_write(stream, asio::buffer(head), kUse);
  if (hec) co_return;
  for (;;) {
    if (sub->queue.empty()) {
      // broadcast cancels this timer to wake the writer early; a cancel makes wec
      // operation_aborted, so no ping is queued in that case.
      sub->wake.expires_after(kHeartbeat);
      auto [wec] = co_await sub->wake.async_wait(kUse);
      // A timer that ran out (no cancel) means a quiet period: a comment finds a gone peer.
      if (!wec) sub->queue.push_back(": ping\n\n");
    }
    // Checked after waking and before writing, so an overflowed stream ends without sending its
    // backlog.
    if (sub->overflowed) co_return;
    while (!sub->queue.empty()) {
      std::string frame = std::move(sub->queue.front());
      sub->queue.pop_front();
      stream.expires_after(kWriteTimeout);
      // Each frame gets its own write timeout, so a reader that takes more than 30 s over one
      // frame ends the stream.
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer(frame), kUse);
      if (ec) co_return;
    }
  }
}

void HttpServer::Impl::broadcast(const std::string& frame) {
  // Drops streams whose coroutine has ended; this runs on the io thread alongside those
  // coroutines, so every remaining entry locks to a live subscriber.
  std::erase_if(subscribers, [](const std::weak_ptr<EventSubscriber>& w) { return w.expired(); });
  for (auto& weak : subscribers) {
    auto sub = weak.lock();
    if (sub->queue.size() >= kMaxQueuedEvents) {
      sub->overflowed = true;  // a reader that stopped reading is dropped, not buffered forever
    } else {
      sub->queue.push_back(frame);
    }
    // The timer is cancelled for full queues too, so the writer wakes and sees overflowed.
    sub->wake.cancel();
  }
}

HttpServer::HttpServer(DevHost& host, std::string token)
    : impl_(std::make_unique<Impl>(host, std::move(token))) {}

HttpServer::~HttpServer() = default;

Result<uint16_t, std::string> HttpServer::listen(uint16_t port) {
  boost::system::error_code ec;
  // Binds to the loopback address only; port 0 lets the system pick a free port.
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Err{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message()};
  // Reads back the actual port, which differs from the argument when the argument was 0.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The accept loop starts running only once run is called.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  return impl_->port;
}

// Blocks the calling thread until stop is called, a watched signal arrives or no work remains.
void HttpServer::run() { impl_->io.run(); }

void HttpServer::stop() { impl_->io.stop(); }

void HttpServer::stop_on_signals() {
  Impl* impl = impl_.get();
  impl->signals.async_wait([impl](const boost::system::error_code& ec, int) {
    // A cancelled wait leaves io running; only a delivered SIGINT or SIGTERM stops it.
    if (!ec) impl->io.stop();
  });
}

void HttpServer::publish(std::string event, std::string payload) {
  Impl* impl = impl_.get();
  // The frame is built on the calling thread; subscribers is touched only inside the posted
  // handler, on the io thread.
  asio::post(impl->io, [impl, frame = sse_frame(event, payload)] { impl->broadcast(frame); });
}

std::string HttpServer::url() const {
  // The address to open in a browser; the token in the query makes respond set the cookie that the
  // page's later loads use.
  return impl_->origin() + "/index.html?token=" + impl_->token;
}

}  // namespace tarvolin::dev

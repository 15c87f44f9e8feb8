#pragma once
// The developer tool's HTTP host: the page's command channel, its event stream, the embedded
// front end and the test hooks, on 127.0.0.1 only and behind a per-run token.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "dev/dev_host.h"

namespace tarvolin::dev {

struct EventSubscriber;

class HttpServer {
 public:
  HttpServer(DevHost& host, std::string token);
  ~HttpServer();

  // Binds 127.0.0.1:`port` (0: a free port) and starts accepting; returns the bound port.
  Result<uint16_t, std::string> listen(uint16_t port);
  // Runs the server on the calling thread until `stop`.
  void run();
  void stop();
  // Ends `run` on SIGINT or SIGTERM.
  void stop_on_signals();
  // Queues an event for every open event stream. Safe from any thread.
  void publish(std::string event, std::string payload);

  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvolin::dev

#include "dev/serve.h"

#include <atomic>
#include <cstdio>
#include <array>

#include "dev/http_server.h"
#include "job_queue.h"
#include "platform/random.h"

namespace tarvolin::dev {

namespace {

// 128 bits from the system's random source as hex, fresh for every run.
std::string fresh_token() {
  std::array<std::uint8_t, 16> bytes{};
  random_bytes(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (auto b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

}  // namespace

int run_serve(const DevOptions& options, uint16_t port) {
  // Events may come from the task threads; they reach the server through its own thread.
  std::atomic<HttpServer*> target{nullptr};
  auto host = DevHost::start(options, [&target](std::string_view name, const std::string& payload) {
    if (HttpServer* server = target.load()) server->publish(std::string(name), payload);
  });
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 1;
  }
  HttpServer server(**host, fresh_token());
  auto bound = server.listen(port);
  if (!bound) {
    std::fprintf(stderr, "%s\n", bound.error().c_str());
    return 1;
  }
  target.store(&server);
  std::printf("%s\n", server.url().c_str());
  std::fflush(stdout);

  server.stop_on_signals();
  server.run();
  // Stopped by a signal: the jobs are cancelled and finish before the tool exits.
  stop_all_jobs((*host)->shell());
  // No task may send an event to the server once it is gone.
  target.store(nullptr);
  (*host)->stop();
  return 0;
}

}  // namespace tarvolin::dev

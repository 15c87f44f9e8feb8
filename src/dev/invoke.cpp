#include "dev/invoke.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/signal_set.hpp>

#include "job.h"
#include "job_queue.h"

namespace tarvolin::dev {

namespace {

// Writes whole lines to standard output from any thread, and keeps count of the jobs that
// have been added but have not sent "job://done" yet.
class Printer {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(out_mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void event(std::string_view name, const std::string& payload) {
    line("{\"event\":" + dump_json(std::string(name)) + ",\"payload\":" + payload + "}");
    track(name, payload);
  }

  // Until every job has ended or a stop was asked for; the stop's signal number, or 0.
  int wait_for_jobs() {
    std::unique_lock lock(jobs_mutex_);
    jobs_done_.wait(lock, [&] { return pending_.empty() || stop_signal_ != 0; });
    return stop_signal_;
  }

  // A reply, or nothing when a stop was asked for first.
  std::optional<Reply> wait_for_reply(std::future<Reply>& reply) {
    std::unique_lock lock(jobs_mutex_);
    jobs_done_.wait(lock, [&] {
      return stop_signal_ != 0 ||
             reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    return reply.get();
  }

  // Wakes the waits above, from any thread.
  void wake() {
    std::lock_guard lock(jobs_mutex_);
    jobs_done_.notify_all();
  }

  void request_stop(int signal) {
    std::lock_guard lock(jobs_mutex_);
    stop_signal_ = signal;
    jobs_done_.notify_all();
  }

 private:
  void track(std::string_view name, const std::string& payload) {
    if (name != kEventAdded && name != kEventDone) return;
    auto json = nlohmann::json::parse(payload, nullptr, false);
    if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) return;
    std::string id = json["id"];
    std::lock_guard lock(jobs_mutex_);
    if (name == kEventAdded) {
      pending_.insert(id);
    } else {
      pending_.erase(id);
      if (pending_.empty()) jobs_done_.notify_all();
    }
  }

  std::mutex out_mutex_;
  std::mutex jobs_mutex_;
  std::condition_variable jobs_done_;
  std::set<std::string> pending_;
  int stop_signal_ = 0;
};

// The reply, or nothing when the tool was asked to stop first.
std::optional<Reply> call_and_wait(DevHost& host, Printer& printer, const CommandLineCall& c) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto reply = promise->get_future();
  Call call{c.cmd, c.args, [promise, &printer](Reply r) {
              promise->set_value(std::move(r));
              printer.wake();
            }};
  route_call(host.app(), host.facilities(), std::move(call));
  return printer.wait_for_reply(reply);
}

}  // namespace

int run_invoke(const DevOptions& options, const std::vector<CommandLineCall>& calls) {
  Printer printer;
  auto sink = [&printer](std::string_view name, const std::string& payload) {
    printer.event(name, payload);
  };
  auto host = DevHost::start(options, sink);
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 1;
  }
  // SIGTERM or SIGINT ends the run the way closing the window does: the jobs are cancelled and
  // finish (no partial file stays, their rows read cancelled) before the tool exits.
  boost::asio::signal_set signals((*host)->io(), SIGINT, SIGTERM);
  signals.async_wait([&printer](const boost::system::error_code& ec, int signal) {
    if (!ec) printer.request_stop(signal);
  });
  bool all_ok = true;
  int stopped = 0;
  for (const auto& c : calls) {
    std::optional<Reply> reply = call_and_wait(**host, printer, c);
    if (!reply) break;
    nlohmann::ordered_json out;
    out["command"] = c.cmd;
    out[reply->ok ? "reply" : "error"] = std::move(reply->value);
    printer.line(dump_json(out));
    all_ok = all_ok && reply->ok;
  }
  // Every "job://added" is sent before its start command replies, so all jobs are known here.
  stopped = printer.wait_for_jobs();
  if (stopped) stop_all_jobs((*host)->shell());
  signals.cancel();
  (*host)->stop();
  if (stopped) return 128 + stopped;
  return all_ok ? 0 : 1;
}

}  // namespace tarvolin::dev

#include "dev/invoke.h"

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>

#include "job.h"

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

  void wait_for_jobs() {
    std::unique_lock lock(jobs_mutex_);
    jobs_done_.wait(lock, [&] { return pending_.empty(); });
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
};

Reply call_and_wait(DevHost& host, const CommandLineCall& c) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto reply = promise->get_future();
  Call call{c.cmd, c.args, [promise](Reply r) { promise->set_value(std::move(r)); }};
  route_call(host.app(), host.facilities(), std::move(call));
  return reply.get();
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
  bool all_ok = true;
  for (const auto& c : calls) {
    Reply reply = call_and_wait(**host, c);
    nlohmann::ordered_json out;
    out["command"] = c.cmd;
    out[reply.ok ? "reply" : "error"] = std::move(reply.value);
    printer.line(dump_json(out));
    all_ok = all_ok && reply.ok;
  }
  // Every "job://added" is sent before its start command replies, so all jobs are known here.
  printer.wait_for_jobs();
  (*host)->stop();
  return all_ok ? 0 : 1;
}

}  // namespace tarvolin::dev

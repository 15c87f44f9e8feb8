#pragma once
// A shell that records the events sent to it, for tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace tarvolin::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON text as sent
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

class RecordingShell : public Shell {
 public:
  Status<ShellError> emit(std::string_view event, std::string payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload)});
    }
    changed_.notify_all();
    return ok_unit;
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> events_named(std::string_view name) const {
    std::vector<RecordedEvent> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until `pred(events)` holds or the timeout passes; returns whether it held.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
  }
  // Waits until `n` events named `name` have been sent.
  bool wait_for_count(std::string_view name, size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return wait_until(
        [&](const std::vector<RecordedEvent>& evs) {
          size_t c = 0;
          for (auto& e : evs) c += e.name == name;
          return c >= n;
        },
        timeout);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace tarvolin::testing

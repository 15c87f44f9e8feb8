#pragma once
// A shell that records the events sent to it, for tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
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
      std::unique_lock lock(mutex_);
      wait_at_gate(lock, event, payload);
      events_.push_back({std::string(event), std::move(payload)});
    }
    changed_.notify_all();
    return ok_unit;
  }

  // While a gate lives, each event of its name that belongs to a job not yet let through waits
  // inside emit, on the thread that sends it: a job stands still at a known point of its work
  // (a progress report, say) until the test has done what it must do meanwhile. Dropping the
  // gate lets everything through. One gate at a time.
  class Gate {
   public:
    Gate(RecordingShell& shell, std::string event) : shell_(&shell) {
      std::lock_guard lock(shell_->mutex_);
      shell_->gated_ = std::move(event);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() {
      {
        std::lock_guard lock(shell_->mutex_);
        shell_->gated_.reset();
        shell_->let_through_.clear();
      }
      shell_->changed_.notify_all();
    }
    // Waits until a job waits at the gate; its id, or nothing when none came in time.
    std::optional<std::string> wait_held(
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
      std::unique_lock lock(shell_->mutex_);
      if (!shell_->changed_.wait_for(lock, timeout, [&] { return !shell_->waiting_.empty(); }))
        return std::nullopt;
      return *shell_->waiting_.begin();
    }
    // Lets the job's events through, now and from now on.
    void let_through(const std::string& id) {
      {
        std::lock_guard lock(shell_->mutex_);
        shell_->let_through_.insert(id);
        shell_->waiting_.erase(id);
      }
      shell_->changed_.notify_all();
    }

   private:
    RecordingShell* shell_;
  };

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
  // The job id of an event's payload, when it has one.
  static std::optional<std::string> job_of(const std::string& payload) {
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("id") || !parsed["id"].is_string())
      return std::nullopt;
    return parsed["id"].get<std::string>();
  }
  void wait_at_gate(std::unique_lock<std::mutex>& lock, std::string_view event,
                    const std::string& payload) {
    if (!gated_ || *gated_ != event) return;
    const auto id = job_of(payload);
    if (!id) return;
    auto held = [&] { return gated_ && !let_through_.contains(*id); };
    if (!held()) return;
    waiting_.insert(*id);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held(); });
    waiting_.erase(*id);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::optional<std::string> gated_;
  std::set<std::string> let_through_;
  std::set<std::string> waiting_;
};

}  // namespace tarvolin::testing

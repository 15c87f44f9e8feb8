#pragma once
// Work run on the pool for blocking work, awaited from a task without holding a thread. The
// result stays with the task, so a wait that lost a race can be followed by another. When the
// pool drops the work before it ran, or the work throws, the wait reports why instead.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "result.h"
#include "runtime/notify.h"

namespace tarvolin {

template <class T>
class BlockingTask {
 public:
  // The work's value, or the run time's description of why it ended without one.
  using Outcome = Result<T, std::string>;

  template <class Work>
  static BlockingTask start(boost::asio::thread_pool& pool, Work work) {
    auto state = std::make_shared<State>();
    boost::asio::post(pool, Runner<Work>(state, std::move(work)));
    return BlockingTask(std::move(state));
  }

  boost::asio::awaitable<Outcome> wait() const {
    std::shared_ptr<State> state = state_;
    for (;;) {
      auto ticket = state->notify.ticket();
      {
        std::lock_guard lock(state->mutex);
        if (state->outcome) co_return *state->outcome;
      }
      co_await state->notify.wait(ticket);
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Outcome> outcome;
    Notify notify;
    void finish(Outcome outcome_value) {
      {
        std::lock_guard lock(mutex);
        outcome.emplace(std::move(outcome_value));
      }
      notify.notify_all();
    }
  };

  // The pool's handler: reports the work's end whether it ran, threw or was dropped unrun.
  template <class Work>
  struct Runner {
    Runner(std::shared_ptr<State> s, Work w) : state(std::move(s)), work(std::move(w)) {}
    Runner(Runner&& other) noexcept : state(std::move(other.state)), work(std::move(other.work)) {}
    ~Runner() {
      if (state) state->finish(Err{std::string("the task was dropped before it ran")});
    }
    void operator()() {
      std::shared_ptr<State> s = std::move(state);
      try {
        s->finish(work());
      } catch (const std::exception& e) {
        s->finish(Err{std::string("the task failed: ") + e.what()});
      } catch (...) {
        s->finish(Err{std::string("the task failed")});
      }
    }
    std::shared_ptr<State> state;
    Work work;
  };

  explicit BlockingTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tarvolin

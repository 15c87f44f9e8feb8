#pragma once
// One piece of work done to many inputs on up to a few threads of its own while the caller goes
// on, the results taken back in the order the inputs were given, however the work finishes.
// Without a thread (none asked for, or none to be had) each input is worked on the caller's
// thread as it is given.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarvolin {

// How a take that finds the oldest result not there yet waits for it.
enum class TakeWait {
  No,     // it does not: nothing is taken
  Sleep,  // until a worker thread is done with it
  Help,   // working on the inputs no thread has started meanwhile, oldest first, on the caller's
          // thread: the caller is one of the workers
};

// The owner gives, takes and finishes from one thread at a time.
template <typename In, typename Out>
class OrderedWorkers {
 public:
  using Work = std::function<Out(In&)>;

  // Threads are started as inputs are given, one more at each while fewer than `threads` run.
  OrderedWorkers(unsigned threads, Work work) : max_threads_(threads), work_(std::move(work)) {
    threads_.reserve(threads);
  }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;
  // The work under way finishes; inputs not started are dropped unworked.
  ~OrderedWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Once the work on an input has thrown, no input given after it is started: it counts as
  // done at once, finish() does not wait for it, and its take throws the failure that came
  // first, whatever failed after that.
  void give(In input) {
    if (threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        max_threads_ = threads_.size();
      }
    }
    std::unique_lock lock(mutex_);
    if (first_error_) {
      slots_.push_back(Slot{State::Done, std::nullopt, std::nullopt, first_error_});
      return;
    }
    slots_.push_back(Slot{State::Waiting, std::move(input), std::nullopt, nullptr});
    ++unstarted_;
    ++undone_;
    if (threads_.empty()) {
      work_next(lock);
      return;
    }
    lock.unlock();
    changed_.notify_all();
  }

  // The oldest input's result, or the exception its work threw thrown again (an input dropped
  // after a failure, or given after one, throws the first failure). Nothing when no input is in
  // flight or, with TakeWait::No, when the oldest is not done yet.
  std::optional<Out> take(TakeWait wait) {
    std::unique_lock lock(mutex_);
    if (slots_.empty()) return std::nullopt;
    while (slots_.front().state != State::Done) {
      if (wait == TakeWait::No) return std::nullopt;
      if (wait == TakeWait::Help && unstarted_ > 0)
        work_next(lock);
      else
        changed_.wait(lock);
    }
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    lock.unlock();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.output);
  }

  // Waits until the work on every input given is done. Inputs dropped after a failure are done
  // without being worked: it returns once the work already under way has ended.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return undone_ == 0; });
  }

  // Inputs given whose result is not taken yet.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
  }
  bool empty() const { return size() == 0; }

 private:
  enum class State { Waiting, Working, Done };
  struct Slot {
    State state = State::Waiting;
    std::optional<In> input;  // let go as soon as its work is done
    std::optional<Out> output;
    std::exception_ptr error;
  };

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || unstarted_ > 0; });
      if (stopping_) return;
      work_next(lock);
    }
  }

  // Works on the oldest input not started, without the lock. Inputs are started in the order
  // given, so those not started are the last `unstarted_` slots; a slot only leaves from the
  // front once done, so this one stays in place meanwhile.
  void work_next(std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[slots_.size() - unstarted_];
    --unstarted_;
    slot.state = State::Working;
    lock.unlock();
    std::optional<Out> output;
    std::exception_ptr error;
    try {
      output.emplace(work_(*slot.input));
    } catch (...) {
      error = std::current_exception();
    }
    slot.input.reset();
    lock.lock();
    slot.output = std::move(output);
    slot.error = error;
    slot.state = State::Done;
    --undone_;
    if (error && !first_error_) {
      first_error_ = error;
      for (std::size_t i = slots_.size() - unstarted_; i < slots_.size(); ++i)
        slots_[i] = Slot{State::Done, std::nullopt, std::nullopt, error};
      undone_ -= unstarted_;
      unstarted_ = 0;
    }
    changed_.notify_all();
  }

  std::size_t max_threads_;
  const Work work_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;  // in the order given; the front is the oldest
  std::size_t unstarted_ = 0;
  std::size_t undone_ = 0;  // started or not, their work not done
  std::exception_ptr first_error_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarvolin

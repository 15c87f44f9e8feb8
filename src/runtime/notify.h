#pragma once
// A wake-all notification. A waiter takes a ticket before it tests its condition, so a
// notify_all that lands between the test and the wait still wakes it. Safe from any thread.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

namespace tarvolin {

class Notify {
 public:
  using Ticket = std::uint64_t;

  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Registers for the next notify_all.
  Ticket ticket() const;
  // Completes once a notify_all has happened since `ticket` was taken, at once if one already
  // has. Holds no thread while it waits. When the awaiting task is cancelled it unwinds with
  // operation_aborted, as Asio's own operations do (see first_of).
  boost::asio::awaitable<void> wait(Ticket ticket);
  // Wakes every current waiter.
  void notify_all();
  // How many wait now, and how many of them registered since the last notify_all (each has
  // tested its condition after that wake-up and found it false): lets a caller see that a
  // wake-up has been dealt with.
  std::size_t waiters() const;
  std::size_t settled_waiters() const;

 private:
  // Timers are not thread-safe: each waiter's timer is touched only under the mutex.
  struct LockedWait;
  mutable std::mutex mutex_;
  Ticket generation_ = 0;
  struct Waiter {
    boost::asio::steady_timer* timer;
    Ticket ticket;
  };
  std::list<Waiter> waiters_;
};

}  // namespace tarvolin

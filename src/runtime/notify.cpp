#include "runtime/notify.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarvolin {

namespace asio = boost::asio;

namespace {
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
}

// Starts the timer wait under the mutex, so that notify_all never touches the timer at the
// same moment.
struct Notify::LockedWait {
  Notify* notify;
  template <class Handler>
  void operator()(Handler&& handler, asio::steady_timer* timer) const {
    std::lock_guard lock(notify->mutex_);
    timer->async_wait(std::forward<Handler>(handler));
  }
};

Notify::Ticket Notify::ticket() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

asio::awaitable<void> Notify::wait(Ticket ticket) {
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  std::list<Waiter>::iterator entry;
  bool already = false;
  {
    std::lock_guard lock(mutex_);
    already = generation_ != ticket;
    if (!already) entry = waiters_.insert(waiters_.end(), Waiter{&timer, ticket});
  }
  if (already) co_return;
  struct Unregister {
    Notify* notify;
    std::list<Waiter>::iterator entry;
    ~Unregister() {
      std::lock_guard lock(notify->mutex_);
      notify->waiters_.erase(entry);
    }
  } unregister{this, entry};
  LockedWait initiation{this};
  auto waiting = asio::async_initiate<decltype(use_tuple), void(boost::system::error_code)>(
      initiation, use_tuple, &timer);
  auto [ec] = co_await std::move(waiting);
  // A notify_all aborts the timer wait too; only a cancelled caller unwinds, so that the loser
  // of a race does not go on to take what it waited for.
  if (ec == asio::error::operation_aborted) {
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
      throw boost::system::system_error(ec);
  }
}

void Notify::notify_all() {
  std::lock_guard lock(mutex_);
  ++generation_;
  // An expiry in the past ends a pending wait and makes a wait still to start return at once.
  for (const Waiter& waiter : waiters_) waiter.timer->expires_at(asio::steady_timer::time_point());
}

std::size_t Notify::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

std::size_t Notify::settled_waiters() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Waiter& waiter : waiters_)
    if (waiter.ticket == generation_) ++count;
  return count;
}

}  // namespace tarvolin

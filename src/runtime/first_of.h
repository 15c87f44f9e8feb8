#pragma once
// Waiting on two sources at once: the first to finish ends the wait and the other is
// cancelled. A loser that finished anyway is reported too, and when both finished, which one
// counts as first is chosen at random, so that neither source can starve the other.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <optional>
#include <stdexcept>

#include "runtime/cancel_channel.h"

namespace tarvolin {

template <class A, class B>
struct FirstOf {
  std::optional<A> a;
  std::optional<B> b;
  bool a_first = true;
};

// Either value with equal chance; per thread, not for secrets.
bool coin_flip();

namespace detail {
// A cancelled branch unwinds with operation_aborted; that is the one exception expected here.
template <class T>
boost::asio::awaitable<std::optional<T>> until_cancelled(boost::asio::awaitable<T> task) {
  try {
    co_return co_await std::move(task);
  } catch (const boost::system::system_error& e) {
    if (e.code() != boost::asio::error::operation_aborted) throw;
  }
  co_return std::nullopt;
}
}  // namespace detail

template <class A, class B>
boost::asio::awaitable<FirstOf<A, B>> first_of(boost::asio::awaitable<A> a,
                                               boost::asio::awaitable<B> b) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, detail::until_cancelled(std::move(a)), asio::deferred),
      asio::co_spawn(executor, detail::until_cancelled(std::move(b)), asio::deferred));
  auto waiting =
      std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, a_error, a_value, b_error, b_value] = co_await std::move(waiting);
  if (a_error) std::rethrow_exception(a_error);
  if (b_error) std::rethrow_exception(b_error);
  FirstOf<A, B> out{std::move(a_value), std::move(b_value), order[0] == 0};
  if (out.a && out.b) out.a_first = coin_flip();
  if (out.a_first ? !out.a : !out.b)
    throw std::logic_error("the first source ended without a value");
  co_return out;
}

// Waits for `source()` unless the cancel signal comes first (nothing then), both looked at in a
// random order at each wake-up. A channel closed without a signal is switched off and the source
// is awaited alone; `source` makes a fresh wait each time it is called. Both are borrowed.
template <class T, class Source>
boost::asio::awaitable<std::optional<T>> unless_cancelled(CancelReceiver& cancel,
                                                          const Source& source) {
  if (cancel.poll() != CancelEvent::Closed) {
    auto race = first_of(cancel.wait(), source());
    auto first = co_await std::move(race);
    if (!first.a_first) co_return std::move(first.b);
    // What the losing source gave is dropped with `first`.
    if (*first.a == CancelEvent::Signalled) co_return std::nullopt;
    if (first.b) co_return std::move(first.b);
  }
  co_return co_await source();
}

}  // namespace tarvolin

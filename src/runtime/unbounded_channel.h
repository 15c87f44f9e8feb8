#pragma once
// An unbounded channel from any number of senders to one receiver. Sending never waits; the
// receiver sees the end once every sender is gone and the queue is empty; sending fails once
// the receiver is gone.

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/notify.h"

namespace tarvolin {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  Notify notify;
};
}  // namespace detail

template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  UnboundedSender(UnboundedSender&&) noexcept = default;
  UnboundedSender& operator=(const UnboundedSender&) = delete;
  UnboundedSender& operator=(UnboundedSender&&) = delete;
  ~UnboundedSender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders != 0) return;
    }
    state_->notify.notify_all();
  }

  // False when the receiver is gone.
  bool send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->notify.notify_all();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class UnboundedReceiver {
 public:
  explicit UnboundedReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&&) = delete;
  ~UnboundedReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  // The next value, or nothing at the end of the channel.
  boost::asio::awaitable<std::optional<T>> receive() {
    std::shared_ptr<detail::ChannelState<T>> state = state_;
    for (;;) {
      auto ticket = state->notify.ticket();
      {
        std::lock_guard lock(state->mutex);
        if (!state->queue.empty()) {
          std::optional<T> value(std::move(state->queue.front()));
          state->queue.pop_front();
          co_return value;
        }
        if (state->senders == 0) co_return std::nullopt;
      }
      co_await state->notify.wait(ticket);
    }
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> make_unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace tarvolin

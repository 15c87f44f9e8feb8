#pragma once
// A one-shot cancel channel without a value. The receiver tells the signal from a sender that
// was dropped without sending ("closed"); the sender learns whether a receiver still listened.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/notify.h"

namespace tarvolin {

enum class CancelEvent { Signalled, Closed };

namespace detail {
struct CancelState {
  enum Value { Pending, Signalled, SenderGone, ReceiverGone };
  std::atomic<int> value{Pending};
  Notify notify;
};
}  // namespace detail

class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
  CancelSender(CancelSender&&) noexcept = default;
  CancelSender& operator=(CancelSender&& other) noexcept;
  // Dropped without a signal: the receiver sees "closed".
  ~CancelSender();
  // Sends the signal; false when it was sent before or the receiver is gone.
  bool signal();

 private:
  void close();
  std::shared_ptr<detail::CancelState> state_;
};

class CancelReceiver {
 public:
  explicit CancelReceiver(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
  CancelReceiver(CancelReceiver&&) noexcept = default;
  CancelReceiver& operator=(CancelReceiver&&) = delete;
  // A signal sent after this fails.
  ~CancelReceiver();
  // Waits for the signal or the close. The answer stays: waiting again returns it at once.
  boost::asio::awaitable<CancelEvent> wait();
  // The answer, if there is one yet.
  std::optional<CancelEvent> poll() const;

 private:
  std::shared_ptr<detail::CancelState> state_;
};

std::pair<CancelSender, CancelReceiver> make_cancel_channel();

}  // namespace tarvolin

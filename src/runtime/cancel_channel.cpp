/*
 * Keeps the cancel channel's shared atomic state, which starts Pending and leaves it at most once
 * by compare-and-swap, becoming Signalled, SenderGone or ReceiverGone by whichever side acts
 * first. Waiters wake through the shared Notify.
 */
#include "runtime/cancel_channel.h"

namespace tarvolin {

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

CancelSender::~CancelSender() { close(); }

void CancelSender::close() {
  if (!state_) return;
  // Only a still-pending channel turns SenderGone, so dropping the sender after a signal leaves
  // Signalled for the receiver.
  int pending = detail::CancelState::Pending;
  if (state_->value.compare_exchange_strong(pending, detail::CancelState::SenderGone))
    state_->notify.notify_all();
  state_.reset();
}

bool CancelSender::signal() {
  if (!state_) return false;
  int pending = detail::CancelState::Pending;
  // Fails once the state has moved on, as after an earlier signal or a departed receiver.
  if (!state_->value.compare_exchange_strong(pending, detail::CancelState::Signalled)) return false;
  state_->notify.notify_all();
  return true;
}

CancelReceiver::~CancelReceiver() {
  if (!state_) return;
  int pending = detail::CancelState::Pending;
  state_->value.compare_exchange_strong(pending, detail::CancelState::ReceiverGone);
}

namespace {
std::optional<CancelEvent> event_of(const detail::CancelState& state) {
  switch (state.value.load()) {
    case detail::CancelState::Signalled:
      return CancelEvent::Signalled;
    case detail::CancelState::SenderGone:
      return CancelEvent::Closed;
    default:
      return std::nullopt;
  }
}
}  // namespace

std::optional<CancelEvent> CancelReceiver::poll() const { return event_of(*state_); }

boost::asio::awaitable<CancelEvent> CancelReceiver::wait() {
  std::shared_ptr<detail::CancelState> state = state_;
  for (;;) {
    // The ticket is taken before the check, so a notify landing between check and wait still wakes
    // this loop.
    auto ticket = state->notify.ticket();
    if (auto event = event_of(*state)) co_return *event;
    co_await state->notify.wait(ticket);
  }
}

std::pair<CancelSender, CancelReceiver> make_cancel_channel() {
  auto state = std::make_shared<detail::CancelState>();
  return {CancelSender(state), CancelReceiver(state)};
}

}  // namespace tarvolin

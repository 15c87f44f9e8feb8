/*
 * Checks the asynchronous building blocks one behaviour at a time: how each reports a peer that
 * has gone, keeps an answer once given, or wakes its waiters. Coroutines are driven to completion
 * with run_sync, or with an io_context when many must wait at once. Blocking work runs on an asio
 * thread pool. No state is shared between tests: each one makes its own channels, notifiers and
 * pools.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <latch>
#include <thread>

#include "runtime/blocking_task.h"
#include "runtime/cancel_channel.h"
#include "runtime/first_of.h"
#include "runtime/notify.h"
#include "runtime/unbounded_channel.h"
#include "support/run_sync.h"

namespace tarvolin {
namespace {

using namespace testing;
namespace asio = boost::asio;

// Each of the three blocks uses a fresh pair. A signal sent before the sender is dropped still
// reads as Signalled. A drop with no signal reads as Closed. Signalling after the receiver is gone
// returns false.
TEST(Runtime, CancelChannelTellsTheSignalFromADroppedSender) {
  {
    auto [sender, receiver] = make_cancel_channel();
    EXPECT_EQ(receiver.poll(), std::nullopt);
    EXPECT_TRUE(sender.signal());
    EXPECT_FALSE(sender.signal());  // one shot
    { CancelSender dropped = std::move(sender); }
    // The signal outweighs the later drop of the sender.
    EXPECT_EQ(run_sync(receiver.wait()), CancelEvent::Signalled);
    EXPECT_EQ(run_sync(receiver.wait()), CancelEvent::Signalled);  // the answer stays
  }
  {
    auto [sender, receiver] = make_cancel_channel();
    { CancelSender dropped = std::move(sender); }
    EXPECT_EQ(run_sync(receiver.wait()), CancelEvent::Closed);
  }
  {
    auto [sender, receiver] = make_cancel_channel();
    { CancelReceiver gone = std::move(receiver); }
    EXPECT_FALSE(sender.signal());
  }
}

// Values queued before every sender is gone still arrive, in order. The end shows as an empty
// optional only once the queue has drained.
TEST(Runtime, UnboundedChannelDeliversEverythingBeforeItsEnd) {
  auto [sender, receiver] = make_unbounded_channel<int>();
  auto body = [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    {
      // A copy of the sender, so the channel ends only after both this copy and the moved-into
      // last are destroyed.
      UnboundedSender<int> second = sender;
      for (int i = 0; i < 3; ++i) second.send(i);
      UnboundedSender<int> last = std::move(sender);
      last.send(3);
    }  // both senders gone with values still queued
    while (auto value = co_await receiver.receive()) got.push_back(*value);
    co_return got;
  };
  EXPECT_EQ(run_sync(body()), (std::vector<int>{0, 1, 2, 3}));

  auto [tx, rx] = make_unbounded_channel<int>();
  { UnboundedReceiver<int> gone = std::move(rx); }
  // With the receiver destroyed, send reports false.
  EXPECT_FALSE(tx.send(1));
}

TEST(Runtime, NotifyWakesAllWaitersAndANotifyBeforeTheWaitCounts) {
  Notify notify;
  // The ticket is taken before notify_all, so the later wait counts that notification.
  auto early = notify.ticket();
  notify.notify_all();
  run_sync(notify.wait(early));  // returns at once: registered before the notification

  asio::io_context io;
  std::atomic<int> woken{0};
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await notify.wait(notify.ticket());
    ++woken;
  };
  for (int i = 0; i < 50; ++i) asio::co_spawn(io, waiter(), asio::detached);
  // poll runs each waiter up to its wait without blocking, so none can have woken yet.
  io.poll();
  EXPECT_EQ(woken.load(), 0);
  notify.notify_all();
  // run returns only once all 50 waiters have resumed, so one notify_all woke every one.
  io.run();
  EXPECT_EQ(woken.load(), 50);
}

TEST(Runtime, FirstOfReportsBothWhenBothFinishedAndPicksEitherFirst) {
  auto ready = [](int v) -> asio::awaitable<int> { co_return v; };
  int a_first = 0;
  // Both branches are already finished, so both values are reported. Over 200 races a_first must
  // vary, so neither side is always preferred.
  for (int i = 0; i < 200; ++i) {
    auto race = first_of(ready(1), ready(2));
    auto result = run_sync(std::move(race));
    EXPECT_EQ(result.a, 1);
    EXPECT_EQ(result.b, 2);
    a_first += result.a_first;
  }
  EXPECT_GT(a_first, 0);
  EXPECT_LT(a_first, 200);

  // A branch still waiting is cancelled and reports nothing.
  Notify never;
  auto blocked = [&]() -> asio::awaitable<int> {
    co_await never.wait(never.ticket());
    co_return 0;
  };
  // The first branch waits on a Notify that is never notified, so only the second can finish.
  auto race = first_of(blocked(), ready(7));
  auto result = run_sync(std::move(race));
  EXPECT_FALSE(result.a_first);
  EXPECT_EQ(result.a, std::nullopt);
  EXPECT_EQ(result.b, 7);
}

TEST(Runtime, BlockingTaskReportsItsValueOrWhyItHasNone) {
  asio::thread_pool pool(2);
  auto fine = BlockingTask<int>::start(pool, [] { return 42; });
  auto broken = BlockingTask<int>::start(pool, []() -> int { throw std::runtime_error("boom"); });
  // wait can be repeated and gives the same value again.
  EXPECT_EQ(*run_sync(fine.wait()), 42);
  EXPECT_EQ(*run_sync(fine.wait()), 42);
  // The exception's message is wrapped into the error text.
  EXPECT_EQ(run_sync(broken.wait()).error(), "the task failed: boom");

  std::optional<BlockingTask<int>> dropped;
  {
    asio::thread_pool busy(1);
    std::latch release(1);
    // This task occupies the pool's single thread until release, so the task posted next stays
    // queued.
    asio::post(busy, [&] { release.wait(); });
    dropped.emplace(BlockingTask<int>::start(busy, [] { return 1; }));
    // Stopping before the release means join returns without running the queued task.
    busy.stop();
    release.count_down();
    busy.join();
  }  // the queued work goes with the pool, unrun
  EXPECT_EQ(run_sync(dropped->wait()).error(), "the task was dropped before it ran");
}

}  // namespace
}  // namespace tarvolin

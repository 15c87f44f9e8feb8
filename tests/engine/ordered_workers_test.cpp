// Work done on a few threads comes back in the order it was given, whichever input finishes
// first; a failure is passed on at its own place; without threads the caller does the work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ordered_workers.h"

namespace tarvolin {
namespace {

// A flag one thread raises and others wait on. The wait gives up after a long while so that a
// fault that never raises it fails the test instead of hanging it.
class Flag {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

const char* wait_name(TakeWait wait) {
  return wait == TakeWait::Help ? "helping" : wait == TakeWait::Sleep ? "sleeping" : "not waiting";
}

TEST(OrderedWorkers, ResultsComeBackInTheOrderGiven) {
  struct Case {
    unsigned threads;
    TakeWait wait;
    bool first_finishes_last;  // the first input waits until the last is done
  };
  const Case cases[] = {
      {0, TakeWait::Sleep, false}, {1, TakeWait::Sleep, false}, {3, TakeWait::Sleep, true},
      {3, TakeWait::Help, true},   {1, TakeWait::Help, true},   {0, TakeWait::Help, false},
  };
  constexpr int kInputs = 8;
  for (const Case& c : cases) {
    Flag last_done;
    bool first_saw_last = false;
    OrderedWorkers<int, int> workers(c.threads, [&](int& k) {
      if (k == 0 && c.first_finishes_last) first_saw_last = last_done.wait();
      if (k == kInputs - 1) last_done.raise();
      return k * 10;
    });
    for (int k = 0; k < kInputs; ++k) workers.give(k);
    EXPECT_EQ(workers.size(), std::size_t{kInputs});
    for (int k = 0; k < kInputs; ++k) {
      const std::optional<int> result = workers.take(c.wait);
      ASSERT_TRUE(result) << c.threads << " threads, " << wait_name(c.wait) << ", input " << k;
      EXPECT_EQ(*result, k * 10) << c.threads << " threads, " << wait_name(c.wait);
    }
    EXPECT_EQ(first_saw_last, c.first_finishes_last)
        << c.threads << " threads, " << wait_name(c.wait);
    EXPECT_TRUE(workers.empty());
    EXPECT_FALSE(workers.take(c.wait));
  }
}

TEST(OrderedWorkers, WithoutThreadsTheCallerWorksAsItGives) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> worked_on;
  OrderedWorkers<int, int> workers(0, [&](int& k) {
    worked_on.push_back(std::this_thread::get_id());
    return k + 1;
  });
  for (int k = 0; k < 3; ++k) {
    workers.give(k);
    // Done before `give` returns: taking it needs no wait.
    EXPECT_EQ(workers.take(TakeWait::No), k + 1);
  }
  EXPECT_EQ(worked_on, std::vector<std::thread::id>(3, caller));
}

TEST(OrderedWorkers, AHelpingCallerWorksWhileItWaits) {
  // The only thread is held by the first input until the second is done: only the caller can
  // do that one.
  const std::thread::id caller = std::this_thread::get_id();
  Flag first_started, second_done;
  std::thread::id second_on;
  bool first_saw_second = false;
  OrderedWorkers<int, int> workers(1, [&](int& k) {
    if (k == 0) {
      first_started.raise();
      first_saw_second = second_done.wait();
    }
    if (k == 1) {
      second_on = std::this_thread::get_id();
      second_done.raise();
    }
    return k;
  });
  workers.give(0);
  ASSERT_TRUE(first_started.wait());
  workers.give(1);
  EXPECT_EQ(workers.take(TakeWait::Help), 0);
  EXPECT_EQ(workers.take(TakeWait::Help), 1);
  EXPECT_TRUE(first_saw_second);
  EXPECT_EQ(second_on, caller);
}

TEST(OrderedWorkers, AFailureIsPassedOnAtItsOwnPlace) {
  // Input 2 fails. Inputs after it that had not started by then are never worked, and a take
  // that reaches one throws that failure.
  struct Case {
    unsigned threads;
    TakeWait wait;
  };
  const Case cases[] = {{0, TakeWait::Sleep}, {2, TakeWait::Sleep}, {2, TakeWait::Help}};
  for (const Case& c : cases) {
    std::atomic<int> worked{0};
    OrderedWorkers<int, int> workers(c.threads, [&](int& k) {
      ++worked;
      if (k == 2) throw std::runtime_error("input 2");
      return k;
    });
    for (int k = 0; k < 6; ++k) workers.give(k);
    EXPECT_EQ(workers.take(c.wait), 0);
    EXPECT_EQ(workers.take(c.wait), 1);
    try {
      workers.take(c.wait);
      ADD_FAILURE() << c.threads << " threads, " << wait_name(c.wait) << ": input 2 came back";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "input 2");
    }
    bool dropped = false;
    for (int k = 3; k < 6; ++k) {
      try {
        const std::optional<int> result = workers.take(c.wait);
        EXPECT_FALSE(dropped) << "input " << k << " was worked after one that was dropped";
        EXPECT_EQ(result, k);
      } catch (const std::runtime_error& e) {
        dropped = true;
        EXPECT_STREQ(e.what(), "input 2");
      }
    }
    if (c.threads == 0) {
      EXPECT_TRUE(dropped);
      EXPECT_EQ(worked, 3);
    }
    EXPECT_TRUE(workers.empty());
  }
}

TEST(OrderedWorkers, AnEarlierFailureComesFirstHoweverLateItIs) {
  // Input 3 fails while input 1 is still at work; input 1 then fails too. The take that
  // reaches input 1 throws input 1's failure, and the one that reaches input 3 throws its own.
  Flag third_failing;
  bool first_saw_third = false;
  OrderedWorkers<int, int> workers(3, [&](int& k) {
    if (k == 1) {
      first_saw_third = third_failing.wait();
      throw std::runtime_error("input 1");
    }
    if (k == 3) {
      third_failing.raise();
      throw std::runtime_error("input 3");
    }
    return k;
  });
  for (int k = 0; k < 4; ++k) workers.give(k);
  EXPECT_EQ(workers.take(TakeWait::Sleep), 0);
  for (const char* want : {"input 1", "", "input 3"}) {
    try {
      const std::optional<int> result = workers.take(TakeWait::Sleep);
      EXPECT_STREQ(want, "") << "came back: " << (result ? *result : -1);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), want);
    }
  }
  EXPECT_TRUE(first_saw_third);
}

// Takes the oldest result, which must be the failure `want`.
void expect_failure(OrderedWorkers<int, int>& workers, const char* want) {
  try {
    const std::optional<int> result = workers.take(TakeWait::Sleep);
    ADD_FAILURE() << "came back: " << (result ? *result : -1) << ", wanted " << want;
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), want);
  }
}

TEST(OrderedWorkers, AnInputGivenAfterFailuresThrowsTheFirst) {
  // Inputs 0 and 1 are both at work when input 0 fails, so input 1 goes on and fails after it.
  // An input given after both never starts; its take throws input 0's failure.
  Flag second_started, first_taken;
  std::atomic<int> worked{0};
  OrderedWorkers<int, int> workers(2, [&](int& k) -> int {
    ++worked;
    if (k == 0) {
      if (!second_started.wait()) throw std::logic_error("input 1 never started");
      throw std::runtime_error("input 0");
    }
    if (k == 1) {
      second_started.raise();
      if (!first_taken.wait()) throw std::logic_error("input 0 was never taken");
      throw std::runtime_error("input 1");
    }
    return k;
  });
  workers.give(0);
  workers.give(1);
  expect_failure(workers, "input 0");
  first_taken.raise();
  expect_failure(workers, "input 1");
  workers.give(2);
  expect_failure(workers, "input 0");
  EXPECT_EQ(worked, 2);
  EXPECT_TRUE(workers.empty());
}

TEST(OrderedWorkers, FinishAfterAFailureDoesNotWaitForInputsNeverStarted) {
  // The only thread fails input 0 once inputs 1 and 2 wait behind it: they are dropped, and
  // finish() returns. It runs on a thread of its own so that a finish that hangs fails the test;
  // everything it uses then stays with that thread rather than go from under it.
  struct Run {
    Flag all_given;
    std::atomic<int> worked{0};
    std::promise<void> finished;
    OrderedWorkers<int, int> workers{1, [this](int& k) -> int {
                                       ++worked;
                                       if (k == 0 && all_given.wait())
                                         throw std::runtime_error("input 0");
                                       return k;
                                     }};
  };
  auto run = std::make_shared<Run>();
  for (int k = 0; k < 3; ++k) run->workers.give(k);
  run->all_given.raise();
  std::future<void> done = run->finished.get_future();
  std::thread finisher([run] {
    run->workers.finish();
    run->finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    finisher.detach();
    FAIL() << "finish() still waits 30 s after input 0 failed, for inputs that never start";
  }
  finisher.join();
  EXPECT_EQ(run->worked, 1);
  for (int k = 0; k < 3; ++k) {
    try {
      run->workers.take(TakeWait::No);
      ADD_FAILURE() << "input " << k << " came back";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "input 0") << "input " << k;
    }
  }
}

TEST(OrderedWorkers, FinishWaitsForEveryInputAndInputsGoOnceWorked) {
  // Each input holds a share of one object; an input let go once worked gives its share back
  // before its result is taken.
  for (const unsigned threads : {0u, 1u, 3u}) {
    auto shared = std::make_shared<int>(0);
    std::atomic<int> worked{0};
    OrderedWorkers<std::shared_ptr<int>, int> workers(threads, [&](std::shared_ptr<int>& p) {
      ++worked;
      return *p;
    });
    for (int k = 0; k < 5; ++k) workers.give(shared);
    workers.finish();
    EXPECT_EQ(worked, 5) << threads << " threads";
    EXPECT_EQ(shared.use_count(), 1) << threads << " threads";
    EXPECT_EQ(workers.size(), 5u) << threads << " threads";
  }
}

}  // namespace
}  // namespace tarvolin

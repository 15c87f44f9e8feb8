// Many jobs at once through the whole engine: every job ends exactly once, the limit holds,
// nothing deadlocks, and a waiting job holds no thread.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/engine_fixture.h"
#include "engine/engine_helpers.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST(EngineLoad, FiveHundredJobsWithRandomCancels) {
  constexpr int kJobs = 500;
  EngineFixture engine(4);
  write_script(engine.bin() / "ffmpeg", "echo out_time_us=1000000; echo progress=end");
  const int baseline_threads = thread_count();

  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> max_slots{0};
  std::atomic<int> max_threads{0};
  std::thread monitor([&] {
    while (sampling) {
      max_slots = std::max(max_slots.load(), engine.limiter().running_count.load());
      max_threads = std::max(max_threads.load(), thread_count());
      std::this_thread::sleep_for(1ms);
    }
  });

  std::mt19937 random(12345);
  std::vector<std::string> ids;
  std::vector<std::string> to_cancel_later;
  for (int i = 0; i < kJobs; ++i) {
    const auto out = engine.dir / ("out" + std::to_string(i) + ".mp4");
    JobWork work = i % 3 == 0 ? JobWork(FfmpegWork{{"-progress", "pipe:1"}, out})
                              : fn_work([](auto& progress, auto&) -> Status<std::string> {
                                  progress(0.5);
                                  return ok_unit;
                                });
    ids.push_back(engine.enqueue(std::move(work), {}, 1.0));
    auto dice = random() % 10;
    if (dice == 0) (void)request_cancel(*engine.state().job_queue, ids.back());
    if (dice == 1) to_cancel_later.push_back(ids.back());
  }
  for (const auto& id : to_cancel_later) (void)request_cancel(*engine.state().job_queue, id);

  EXPECT_TRUE(engine.shell.wait_for_count(kEventDone, kJobs, 300s));
  sampling = false;
  monitor.join();
  std::set<std::string> finished;
  for (const auto& e : engine.shell.events_named(kEventDone)) finished.insert(e.json()["id"]);
  EXPECT_EQ(finished, std::set<std::string>(ids.begin(), ids.end()));
  EXPECT_LE(max_slots.load(), 4u);
  // The monitor and the program's one process-starting thread are the only threads added;
  // hundreds of waiting jobs add none.
  EXPECT_LE(max_threads.load(), baseline_threads + 2);
  EXPECT_TRUE(eventually([&] { return engine.limiter().running_count.load() == 0; }));
}

}  // namespace
}  // namespace tarvolin

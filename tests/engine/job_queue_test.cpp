/*
 * Tests how the job queue admits jobs through the limiter and how it reacts to limit changes. It
 * also covers cancelling waiting and running jobs, what enqueue_job records and announces, that a
 * failed enqueue starts no runner, and sidecar_path's choice of program path.
 */
#include "job_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "engine/engine_fixture.h"
#include "engine/engine_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Every one of `waiting` runners has tested for a slot since the last release or limit change
// and gone back to waiting: a job wrongly admitted by that change holds its slot by now.
bool all_waiting(EngineFixture& engine, std::size_t waiting) {
  return eventually([&] { return engine.limiter().notify.settled_waiters() == waiting; });
}

// Five gated jobs at a limit of two. After two start, three are checked to be waiting, and the
// running count is checked at 2.
TEST(JobQueue, LimitTwoRunsFiveJobsAtMostTwoAtATime) {
  EngineFixture engine(2);
  auto gates = std::make_shared<Gates>();
  std::vector<std::string> ids;
  for (int n = 0; n < 5; ++n) ids.push_back(engine.enqueue(gate_work(gates, n)));
  ASSERT_TRUE(gates->wait_started(2));
  ASSERT_TRUE(all_waiting(engine, 3));
  EXPECT_EQ(gates->running_now(), 2);
  EXPECT_EQ(engine.limiter().running_count.load(), 2u);
  // Each end lets exactly one more in.
  for (std::size_t done = 0; done < 5; ++done) {
    // started_now()[done] is the done-th job to start, so the gates open in start order. While
    // jobs still wait, done + 3 starts are expected: 2 running plus done + 1 finished.
    gates->open_gate(gates->started_now()[done]);
    if (done + 2 < 5) {
      ASSERT_TRUE(gates->wait_started(done + 3));
    }
  }
  for (const auto& id : ids) EXPECT_EQ(engine.wait_done(id)["status"], "done");
  // The peak seen by GateJob confirms no third job ever ran alongside two.
  EXPECT_EQ(gates->max_now(), 2);
  EXPECT_EQ(engine.limiter().running_count.load(), 0u);
}

// Trace: at limit 1, one job runs. Raising to 3 starts two more. Lowering to 1 leaves three
// running and two waiting. Freeing two of them leaves one running, which is at the limit, so
// nothing starts. Freeing the third lets exactly one more in.
TEST(JobQueue, RaisingTheLimitWakesAllWaitersAndLoweringStopsNothing) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  std::vector<std::string> ids;
  for (int n = 0; n < 5; ++n) ids.push_back(engine.enqueue(gate_work(gates, n)));
  ASSERT_TRUE(gates->wait_started(1));
  set_job_limit(engine.limiter(), 3);
  ASSERT_TRUE(gates->wait_started(3));
  ASSERT_TRUE(all_waiting(engine, 2));
  EXPECT_EQ(gates->running_now(), 3);

  set_job_limit(engine.limiter(), 1);
  ASSERT_TRUE(all_waiting(engine, 2));
  EXPECT_EQ(gates->running_now(), 3);  // lowering stops none of them
  std::vector<int> first_three = gates->started_now();
  gates->open_gate(first_three[0]);
  gates->open_gate(first_three[1]);
  // Their slots were released (and the waiters woken) before their "job://done".
  (void)engine.wait_done(ids[first_three[0]]);
  (void)engine.wait_done(ids[first_three[1]]);
  ASSERT_TRUE(all_waiting(engine, 2));
  EXPECT_EQ(gates->started_now().size(), 3u);  // one still holds a slot: at the limit of 1
  gates->open_gate(first_three[2]);
  // The fourth start comes only once all three first jobs are done, since one running job already
  // fills the limit of 1.
  ASSERT_TRUE(gates->wait_started(4));
  ASSERT_TRUE(all_waiting(engine, 1));
  EXPECT_EQ(gates->running_now(), 1);
  for (int n = 0; n < 5; ++n) gates->open_gate(n);
  for (const auto& id : ids) EXPECT_EQ(engine.wait_done(id)["status"], "done");
  EXPECT_EQ(gates->max_now(), 3);
}

// request_cancel returns true only for the first request on a live entry. A repeat, an id the
// queue never had, or a finished job gives false.
TEST(JobQueue, CancelIsDeliveredOnceWhetherWaitingOrRunning) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  std::string running = engine.enqueue(gate_work(gates, 0));
  ASSERT_TRUE(gates->wait_started(1));
  std::string waiting = engine.enqueue(gate_work(gates, 1));

  // The waiting job ends before the slot comes free: were both ready at one wake-up, either
  // could be taken first, and the job would start and then be cancelled.
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, waiting));
  EXPECT_FALSE(request_cancel(*engine.state().job_queue, waiting));
  (void)engine.wait_done(waiting);
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, running));
  EXPECT_FALSE(request_cancel(*engine.state().job_queue, "00000000-0000-4000-8000-000000000000"));

  for (const auto& id : {waiting, running}) {
    auto done = engine.wait_done(id);
    EXPECT_EQ(done, nlohmann::json::parse(
                        R"({"id":")" + id +
                        R"(","status":"cancelled","output":null,"error":null,"sizeBytes":null})"));
    EXPECT_EQ(engine.row(id).status, "cancelled");
    // A finished job has no entry any more.
    EXPECT_FALSE(request_cancel(*engine.state().job_queue, id));
  }
  // The waiting job never got a status event. The running one has exactly one, from its start.
  EXPECT_EQ(engine.events_of(kEventStatus, waiting).size(), 0u);
  EXPECT_EQ(engine.events_of(kEventStatus, running).size(), 1u);
  // Only gate 0 ever started: the cancelled waiting job never ran its work.
  EXPECT_EQ(gates->started_now(), std::vector<int>{0});
}

TEST(JobQueue, EnqueueRecordsAndAnnouncesTheJob) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  JobSpec spec{std::nullopt,
               "/in/a.mp4",
               "a.mp4",
               "webm",
               {},
               gate_work(gates, 0),
               nlohmann::json{{"b", 1}, {"a", "x"}}};
  auto seconds_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = seconds_now();
  // before and after bracket the call, so createdAt must fall within them in whole seconds.
  auto id = enqueue_job(engine.app(), std::move(spec));
  const int64_t after = seconds_now();
  ASSERT_TRUE(id.ok());
  // The id must be a version-4 UUID: version digit 4 and variant digit 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  auto added = engine.events_of(kEventAdded, *id);
  ASSERT_EQ(added.size(), 1u);
  // Whole seconds: milliseconds or a shifted epoch fall outside.
  const auto created = added[0]["createdAt"].get<int64_t>();
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  EXPECT_EQ(
      engine.shell.events().front().payload,
      R"({"id":")" + *id +
          R"(","input":"/in/a.mp4","name":"a.mp4","target":"webm","request":{"a":"x","b":1},"status":"queued","output":null,"error":null,"sizeBytes":null,"createdAt":)" +
          std::to_string(created) + "}");
  Job row = engine.row(*id);
  EXPECT_EQ(row.request, (nlohmann::json{{"a", "x"}, {"b", 1}}));
  EXPECT_EQ(row.created_at, created);
  gates->open_gate(0);
  EXPECT_EQ(engine.wait_done(*id)["status"], "done");
}

TEST(JobQueue, FailedInsertOrRequestStartsNothing) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  // Every runner holds a reference to the limiter from the moment it is started.
  const long references = engine.state().job_queue->limiter.use_count();
  JobSpec bad_request{std::nullopt,
                      "in",
                      "in",
                      "mp4",
                      {},
                      gate_work(gates, 0),
                      nlohmann::json{{"path", std::string("\xff\xfe")}}};
  // A request with invalid UTF-8 is refused with a Json error before anything is stored.
  auto refused = enqueue_job(engine.app(), std::move(bad_request));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Json);

  // With the table gone, the insert fails and its database error reaches the caller.
  ASSERT_TRUE(engine.state().db->exec_for_test("DROP TABLE jobs").ok());
  JobSpec spec{std::nullopt, "in", "in", "mp4", {}, gate_work(gates, 1), nlohmann::json::object()};
  auto failed = enqueue_job(engine.app(), std::move(spec));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "database error: no such table: jobs");
  // An unchanged use_count shows that neither refused job started a runner. The empty event list
  // shows nothing was announced.
  EXPECT_EQ(engine.state().job_queue->limiter.use_count(), references);
  EXPECT_TRUE(engine.shell.events().empty());
  EXPECT_TRUE(gates->started_now().empty());
}

TEST(JobQueue, SidecarPathPrefersTheExecutableFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "with");
  write_file(dir / "with" / "ffmpeg", "");
  std::filesystem::create_directories(dir / "folder" / "ffmpeg");
  std::filesystem::create_directories(dir / "without");
  // A name present in the folder wins, whether it is a file or a directory. Otherwise only the
  // bare program name comes back.
  EXPECT_EQ(sidecar_path(dir / "with", "ffmpeg"), dir / "with" / "ffmpeg");
  EXPECT_EQ(sidecar_path(dir / "folder", "ffmpeg"), dir / "folder" / "ffmpeg");
  EXPECT_EQ(sidecar_path(dir / "without", "ffprobe"), std::filesystem::path("ffprobe"));
}

}  // namespace
}  // namespace tarvolin

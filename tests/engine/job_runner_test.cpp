#include "job_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/engine_fixture.h"
#include "engine/engine_helpers.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kExistsMessage =
    "A file with the same name already exists in the output folder.";

json done_payload(const std::string& id, const char* status, json output, json error, json size) {
  return json{
      {"id", id}, {"status", status}, {"output", output}, {"error", error}, {"sizeBytes", size}};
}

TEST(JobRunner, ExistingOutputAtTheTurnFailsWithoutRunningAndKeepsItsSlotUntilDone) {
  EngineFixture engine(1);
  write_file(engine.dir / "taken.mp4", "precious");
  bool ran = false;
  std::string id = engine.enqueue(fn_work([&](auto&, auto&) -> Status<std::string> {
                                    ran = true;
                                    return ok_unit;
                                  }),
                                  {engine.dir / "free.mp4", engine.dir / "taken.mp4"});
  EXPECT_EQ(engine.wait_done(id), done_payload(id, "failed", nullptr, kExistsMessage, nullptr));
  EXPECT_FALSE(ran);
  EXPECT_EQ(read_file(engine.dir / "taken.mp4"), "precious");
  EXPECT_TRUE(engine.events_of(kEventStatus, id).empty());
  EXPECT_EQ(engine.shell.slots_at_done(id), 1u);
  EXPECT_TRUE(eventually([&] { return engine.limiter().running_count.load() == 0; }));
}

TEST(JobRunner, JobCancelledWhileWaitingTouchesNoFile) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  std::string busy = engine.enqueue(gate_work(gates, 0));
  ASSERT_TRUE(gates->wait_started(1));
  std::string waiting = engine.enqueue(gate_work(gates, 1), {engine.dir / "later.mp4"});
  write_file(engine.dir / "later.mp4", "appeared meanwhile");
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, waiting));
  EXPECT_EQ(engine.wait_done(waiting),
            done_payload(waiting, "cancelled", nullptr, nullptr, nullptr));
  EXPECT_EQ(read_file(engine.dir / "later.mp4"), "appeared meanwhile");
  EXPECT_TRUE(engine.events_of(kEventStatus, waiting).empty());
  gates->open_gate(0);
  EXPECT_EQ(engine.wait_done(busy)["status"], "done");
}

TEST(JobRunner, FfmpegOutcomesDecideWhatHappensToOutputs) {
  EngineFixture engine(2);
  struct Case {
    const char* script;
    const char* status;
    json error;
    bool outputs_stay;
  } cases[] = {
      {"head -c 1000 /dev/zero > \"$1\"; head -c 2500 /dev/zero > \"$2\"", "done", nullptr, true},
      {"head -c 10 /dev/zero > \"$1\"; echo \"File '$1' already exists. Overwrite? [y/N] Not "
       "overwriting - exiting\" >&2; exit 1",
       "failed", kExistsMessage, true},
      {"head -c 10 /dev/zero > \"$1\"; head -c 10 /dev/zero > \"$2\"; echo 'Something broke' >&2; "
       "exit 1",
       "failed", "Conversion failed: Something broke", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    write_script(engine.bin() / "ffmpeg", c.script);
    auto a = engine.dir / ("a" + std::to_string(n) + ".mp4");
    auto b = engine.dir / ("b" + std::to_string(++n) + ".mp4");
    std::vector<std::string> args{a.string(), b.string()};
    std::string id = engine.enqueue(FfmpegWork{args}, {a, b});
    json done = engine.wait_done(id);
    EXPECT_EQ(done["status"], c.status) << c.script;
    EXPECT_EQ(done["error"], c.error) << c.script;
    EXPECT_EQ(std::filesystem::exists(a), c.outputs_stay) << c.script;
    if (std::string(c.status) == "done") {
      EXPECT_EQ(done["output"], a.string());
      EXPECT_EQ(done["sizeBytes"], 3500);
      EXPECT_EQ(engine.shell.slots_at_done(id), 0u);  // freed before the finish
    } else {
      EXPECT_EQ(done["output"], nullptr);
      EXPECT_EQ(done["sizeBytes"], nullptr);
    }
    EXPECT_EQ(engine.events_of(kEventStatus, id).size(), 1u);
  }
}

TEST(JobRunner, CancelledFfmpegJobKillsTheChildAndRemovesItsOutputs) {
  EngineFixture engine(1);
  write_script(engine.bin() / "ffmpeg",
               "head -c 10 /dev/zero > \"$1\"; echo $$ > \"$2\"; exec sleep 30");
  auto out = engine.dir / "out.mkv";
  auto pid_file = engine.dir / "pid";
  std::vector<std::string> args{out.string(), pid_file.string()};
  std::string id = engine.enqueue(FfmpegWork{args}, {out});
  ASSERT_TRUE(eventually([&] { return read_file(pid_file).find('\n') != std::string::npos; }));
  int pid = std::stoi(read_file(pid_file));
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, id));
  EXPECT_EQ(engine.wait_done(id), done_payload(id, "cancelled", nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(process_exists(pid));
}

TEST(JobRunner, PdfResultsBecomeOutcomes) {
  EngineFixture engine(2);
  struct Case {
    std::function<Status<std::string>()> result;
    const char* status;
    json error;
    bool output_stays;
  } cases[] = {
      {[]() -> Status<std::string> { return ok_unit; }, "done", nullptr, true},
      {[] { return Status<std::string>(Err{std::string("cancelled")}); }, "cancelled", nullptr,
       false},
      {[] { return Status<std::string>(Err{std::string("Cancelled")}); }, "failed", "Cancelled",
       false},
      {[] { return Status<std::string>(Err{std::string(" cancelled")}); }, "failed", " cancelled",
       false},
      {[] { return Status<std::string>(Err{std::string("“a.pdf” already exists here")}); },
       "failed", kExistsMessage, true},
      {[] { return Status<std::string>(Err{std::string("ALREADY EXISTS")}); }, "failed",
       "ALREADY EXISTS", false},
      {[]() -> Status<std::string> { throw std::runtime_error("boom"); }, "failed",
       "Conversion stopped unexpectedly: the task failed: boom", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto out = engine.dir / ("out" + std::to_string(n++) + ".pdf");
    std::string id = engine.enqueue(fn_work([&](auto&, auto&) {
                                      write_file(out, "pdf");
                                      return c.result();
                                    }),
                                    {out});
    json done = engine.wait_done(id);
    EXPECT_EQ(done["status"], c.status) << n;
    EXPECT_EQ(done["error"], c.error) << n;
    EXPECT_EQ(std::filesystem::exists(out), c.output_stays) << n;
  }
}

TEST(JobRunner, PdfJobCancelledWhileRunningEndsCancelledEvenWhenTheWorkSucceeds) {
  EngineFixture engine(1);
  auto out = engine.dir / "merged.pdf";
  std::atomic<bool> started{false};
  std::string id =
      engine.enqueue(fn_work([&](auto&, const std::atomic<bool>& cancel) -> Status<std::string> {
                       write_file(out, "pdf");
                       started = true;
                       while (!cancel.load()) std::this_thread::sleep_for(1ms);
                       return ok_unit;  // finishes anyway
                     }),
                     {out});
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, id));
  EXPECT_EQ(engine.wait_done(id), done_payload(id, "cancelled", nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(JobRunner, PdfProgressIsSentByHalfPointsAndAtEveryHundred) {
  EngineFixture engine(1);
  std::string id =
      engine.enqueue(fn_work([](const PdfJob::Progress& progress, auto&) -> Status<std::string> {
        for (double f : {0.0, 0.001, 0.004, 0.006, 0.5, 0.2, 1.0, 1.0, std::nan("")}) progress(f);
        return ok_unit;
      }));
  ASSERT_EQ(engine.wait_done(id)["status"], "done");
  std::vector<double> percents;
  for (const auto& e : engine.events_of(kEventProgress, id)) {
    percents.push_back(e["percent"].get<double>());
    EXPECT_EQ(e["seconds"], 0);
  }
  ASSERT_EQ(percents.size(), 5u);
  const double expected[] = {0, 0.6, 50, 100, 100};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(percents[i], expected[i], 1e-9);
}

TEST(JobRunner, FinalUpdateOfAMissingRowOrTableStillAnnouncesTheEnd) {
  EngineFixture engine(2);
  auto gates = std::make_shared<Gates>();
  std::string deleted = engine.enqueue(gate_work(gates, 0));
  std::string orphaned = engine.enqueue(gate_work(gates, 1));
  ASSERT_TRUE(gates->wait_started(2));
  ASSERT_TRUE(engine.state().db->delete_job(deleted).ok());
  ::testing::internal::CaptureStderr();
  gates->open_gate(0);
  EXPECT_EQ(engine.wait_done(deleted)["status"], "done");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ASSERT_TRUE(engine.state().db->exec_for_test("DROP TABLE jobs").ok());
  ::testing::internal::CaptureStderr();
  gates->open_gate(1);
  EXPECT_EQ(engine.wait_done(orphaned)["status"], "done");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "history update failed: database error: no such table: jobs\n");
}

}  // namespace
}  // namespace tarvolin

#include "job_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "engine/engine_fixture.h"
#include "engine/engine_helpers.h"
#include "naming/reserved_paths.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

// The error text a job reports when one of its outputs already exists.
constexpr const char* kExistsMessage =
    "A file with the same name already exists in the output folder.";

json done_payload(const std::string& id, const char* status, json output, json error, json size) {
  return json{
      {"id", id}, {"status", status}, {"output", output}, {"error", error}, {"sizeBytes", size}};
}

// Outputs are checked when the job gets its slot. Because taken.mp4 exists, the work never runs,
// no status event is sent and the file stays as it was. slots_at_done of 1 shows the slot is still
// held when done is emitted.
TEST(JobRunner, ExistingOutputAtTheTurnFailsWithoutRunningAndKeepsItsSlotUntilDone) {
  EngineFixture engine(1);
  write_file(engine.dir / "taken.mp4", "precious");
  bool ran = false;
  std::string id = engine.enqueue(fn_work([&](auto&, auto&) -> Status<std::string> {
                                    ran = true;
                                    return ok_unit;
                                  }),
                                  JobOutputs{engine.dir / "free.mp4", engine.dir / "taken.mp4"});
  EXPECT_EQ(engine.wait_done(id), done_payload(id, "failed", nullptr, kExistsMessage, nullptr));
  EXPECT_FALSE(ran);
  EXPECT_EQ(read_file(engine.dir / "taken.mp4"), "precious");
  EXPECT_TRUE(engine.events_of(kEventStatus, id).empty());
  EXPECT_EQ(engine.shell.slots_at_done(id), 1u);
  // The slot is released after done, so its release is polled for.
  EXPECT_TRUE(eventually([&] { return engine.limiter().running_count.load() == 0; }));
}

TEST(JobRunner, JobCancelledWhileWaitingTouchesNoFile) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  std::string busy = engine.enqueue(gate_work(gates, 0));
  ASSERT_TRUE(gates->wait_started(1));
  std::string waiting = engine.enqueue(gate_work(gates, 1), JobOutputs{engine.dir / "later.mp4"});
  write_file(engine.dir / "later.mp4", "appeared meanwhile");
  // The cancel comes while the job waits, so its outputs are never checked and the file that
  // appeared is left alone.
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, waiting));
  EXPECT_EQ(engine.wait_done(waiting),
            done_payload(waiting, "cancelled", nullptr, nullptr, nullptr));
  EXPECT_EQ(read_file(engine.dir / "later.mp4"), "appeared meanwhile");
  EXPECT_TRUE(engine.events_of(kEventStatus, waiting).empty());
  gates->open_gate(0);
  EXPECT_EQ(engine.wait_done(busy)["status"], "done");
}

// ffmpeg gets the file the job made for it as its descriptor 3 ("$1" in these scripts; "$2" is
// the final name, for a script that plays someone taking it meanwhile).
TEST(JobRunner, FfmpegOutcomesDecideWhatHappensToOutputs) {
  // $1 is /proc/self/fd/3 and $2 is the final name. Each job is awaited before the next case
  // rewrites the script.
  EngineFixture engine(2);
  struct Case {
    const char* script;
    const char* status;
    json error;
    const char* output;  // what the final name holds afterwards; nullptr: nothing
  } cases[] = {
      {"test \"$1\" = /proc/self/fd/3 && head -c 3500 /dev/zero > \"$1\"", "done", nullptr,
       "3500 zero bytes"},
      {"head -c 10 /dev/zero >&3; echo \"File 'x' already exists. Overwrite? [y/N] Not "
       "overwriting - exiting\" >&2; exit 1",
       "failed", kExistsMessage, nullptr},
      {"head -c 10 /dev/zero >&3; echo 'Something broke' >&2; exit 1", "failed",
       "Conversion failed: Something broke", nullptr},
      // The name taken while ffmpeg ran: the job's file never replaces what is there.
      {"printf theirs > \"$2\"; head -c 10 /dev/zero >&3", "failed", kExistsMessage, "theirs"},
  };
  int n = 0;
  for (const auto& c : cases) {
    write_script(engine.bin() / "ffmpeg", c.script);
    auto out = engine.dir / ("out" + std::to_string(++n) + ".mp4");
    std::vector<std::string> args{"/proc/self/fd/3", out.string()};
    std::string id = engine.enqueue(FfmpegWork{args, out}, JobOutputs{out});
    json done = engine.wait_done(id);
    EXPECT_EQ(done["status"], c.status) << c.script;
    EXPECT_EQ(done["error"], c.error) << c.script;
    if (!c.output) EXPECT_FALSE(std::filesystem::exists(out)) << c.script;
    else if (std::string(c.output) == "theirs") EXPECT_EQ(read_file(out), "theirs");
    else EXPECT_EQ(read_file(out), std::string(3500, '\0'));
    // No case leaves a staged temporary behind, whatever its outcome.
    EXPECT_EQ(temporaries_in(engine.dir.path()), std::vector<std::string>{}) << c.script;
    if (std::string(c.status) == "done") {
      EXPECT_EQ(done["output"], out.string());
      EXPECT_EQ(done["sizeBytes"], 3500);
      EXPECT_EQ(engine.shell.slots_at_done(id), 0u);  // freed before the finish
    } else {
      EXPECT_EQ(done["output"], nullptr);
      EXPECT_EQ(done["sizeBytes"], nullptr);
    }
    // Every case got its slot and started, so each sends exactly one status event.
    EXPECT_EQ(engine.events_of(kEventStatus, id).size(), 1u);
  }
}

TEST(JobRunner, CancelledFfmpegJobKillsTheChildAndRemovesItsOutputs) {
  EngineFixture engine(1);
  write_script(engine.bin() / "ffmpeg",
               "head -c 10 /dev/zero >&3; echo $$ > \"$1\"; exec sleep 30");
  auto out = engine.dir / "out.mkv";
  auto pid_file = engine.dir / "pid";
  std::vector<std::string> args{pid_file.string()};
  std::string id = engine.enqueue(FfmpegWork{args, out}, JobOutputs{out});
  ASSERT_TRUE(eventually([&] { return read_file(pid_file).find('\n') != std::string::npos; }));
  int pid = std::stoi(read_file(pid_file));
  // While the child runs, the job's staged file exists in the folder.
  EXPECT_EQ(temporaries_in(engine.dir.path()).size(), 1u);
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, id));
  EXPECT_EQ(engine.wait_done(id), done_payload(id, "cancelled", nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(temporaries_in(engine.dir.path()), std::vector<std::string>{});
  // process_exists counts a zombie, so false means the child was killed and also reaped.
  EXPECT_FALSE(process_exists(pid));
}

// Only the exact string "cancelled" means cancelled; a different case or a leading space fails
// with the text as given. The exists message replaces lowercase "already exists" only, and a
// thrown exception is wrapped. Only a done job keeps its output.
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
       "failed", kExistsMessage, false},
      {[] { return Status<std::string>(Err{std::string("ALREADY EXISTS")}); }, "failed",
       "ALREADY EXISTS", false},
      {[]() -> Status<std::string> { throw std::runtime_error("boom"); }, "failed",
       "Conversion stopped unexpectedly: the task failed: boom", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto out = engine.dir / ("out" + std::to_string(n++) + ".pdf");
    JobOutputs outputs{out};
    auto files = outputs.files;
    // files is captured by value, and c and out by reference, which holds because each job is
    // awaited within its iteration.
    std::string id = engine.enqueue(fn_work([&, files](auto&, auto&) {
                                      write_made_file(*files, out, "pdf");
                                      return c.result();
                                    }),
                                    outputs);
    json done = engine.wait_done(id);
    // n has already been incremented, so messages show the case's number counting from 1.
    EXPECT_EQ(done["status"], c.status) << n;
    EXPECT_EQ(done["error"], c.error) << n;
    EXPECT_EQ(std::filesystem::exists(out), c.output_stays) << n;
  }
}

// A job that stops on a name taken while it ran (a split whose later part's name the user took)
// removes the parts it made, and only those: the file at the taken name stays as it is.
TEST(JobRunner, AJobStoppedByATakenNameRemovesWhatItMade) {
  EngineFixture engine(1);
  const auto part = [&](int n) { return engine.dir / ("doc (page " + std::to_string(n) + ").pdf"); };
  JobOutputs outputs{part(1), part(2), part(3)};
  auto files = outputs.files;
  std::string id = engine.enqueue(
      fn_work([&, files](auto&, auto&) -> Status<std::string> {
        write_made_file(*files, part(1), "one");
        write_made_file(*files, part(2), "two");
        // The user's file takes part 3's name before the job commits its own file there.
        write_file(part(3), "the user's");
        auto third = files->create(part(3));
        if (!third) return Err{std::string("no temporary")};
        // commit reports EEXIST rather than replacing the taken name, and the work turns that into
        // an already-exists error.
        if (auto named = files->commit(*third); !named && named.error() == EEXIST)
          return Err{std::string("“doc (page 3).pdf” already exists")};
        return Err{std::string("the taken name was replaced")};
      }),
      outputs);
  json done = engine.wait_done(id);
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], kExistsMessage);
  // Parts 1 and 2 were committed under their final names, yet the failure removes them.
  EXPECT_FALSE(std::filesystem::exists(part(1)));
  EXPECT_FALSE(std::filesystem::exists(part(2)));
  EXPECT_EQ(read_file(part(3)), "the user's");
  EXPECT_EQ(temporaries_in(engine.dir.path()), std::vector<std::string>{});
}

// A job's names are free by the time its end is announced: a start made on its "job://done"
// chooses them again, whatever the outcome. Nothing is at those names here, as after a job that
// made nothing.
TEST(JobRunner, AStartMadeOnAJobsEndGetsItsNames) {
  enum class End { Done, Failed, CancelledRunning, CancelledWaiting, Refused };
  const struct {
    const char* what;
    End end;
  } cases[] = {
      {"done", End::Done},
      {"failed", End::Failed},
      {"cancelled while it ran", End::CancelledRunning},
      {"cancelled while it waited", End::CancelledWaiting},
      {"refused for a file at another of its names", End::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture engine(1);
    const std::filesystem::path folder = engine.dir.path();
    // held is shared, so each ReservedPaths built from it sees the names that running jobs still
    // hold.
    auto held = engine.state().job_queue->held_names;
    struct Names {
      std::filesystem::path path;
      std::string base;
    };
    auto choose = [&](ReservedPaths& reserved) {
      return Names{unique_output_path(folder, "out", "pdf", reserved),
                   image_base_name(folder, "pages", 3, "png", reserved)};
    };
    std::mutex mutex;
    std::map<std::string, Names> chosen_at_done;
    // on_done runs inside emit for the job's done, so the names it chooses show what was free at
    // that moment.
    engine.shell.on_done = [&](const json& done) {
      ReservedPaths start(held);
      Names names = choose(start);
      std::lock_guard lock(mutex);
      chosen_at_done[done["id"]] = names;
    };

    auto gates = std::make_shared<Gates>();
    std::string busy;
    if (c.end == End::CancelledWaiting) {
      busy = engine.enqueue(gate_work(gates, 0));
      ASSERT_TRUE(gates->wait_started(1));
    }
    JobOutputs outputs;
    {
      ReservedPaths start(held);
      const Names names = choose(start);
      // The folder is empty, so the first choice gets the plain names.
      ASSERT_EQ(names.path, folder / "out.pdf");
      ASSERT_EQ(names.base, "pages");
      outputs.paths = {names.path};
      // A file at taken.pdf makes the job fail at its turn, the same way as the first test in this
      // file.
      if (c.end == End::Refused) {
        outputs.paths.push_back(folder / "taken.pdf");
        write_file(folder / "taken.pdf", "someone else's");
      }
      outputs.page_images = PageImagePlan{folder, names.base, 3, "png"};
      // hand_over moves the reservation of these names to the job, so they stay held after start
      // goes out of scope.
      outputs.held_names = start.hand_over(outputs.paths, outputs.page_images);
    }
    JobWork work = c.end == End::Failed
                       ? fn_work([](auto&, auto&) -> Status<std::string> {
                           return Err{std::string("broken")};
                         })
                       : gate_work(gates, 1);
    // Opening gate 1 before the job starts lets it run straight through to done.
    if (c.end == End::Done) gates->open_gate(1);
    const std::string id = engine.enqueue(std::move(work), std::move(outputs));
    if (c.end == End::CancelledRunning) {
      ASSERT_TRUE(gates->wait_started(1));
    }
    if (c.end == End::CancelledRunning || c.end == End::CancelledWaiting) {
      EXPECT_TRUE(request_cancel(*engine.state().job_queue, id));
    }
    ASSERT_FALSE(engine.wait_done(id).is_null());
    // This frees the busy job of the waiting case; in the other cases gate 0 is never used.
    gates->open_gate(0);
    if (!busy.empty()) {
      EXPECT_EQ(engine.wait_done(busy)["status"], "done");
    }

    std::lock_guard lock(mutex);
    ASSERT_TRUE(chosen_at_done.contains(id));
    // Getting out.pdf and pages again proves the job's names were released before its done was
    // emitted.
    EXPECT_EQ(chosen_at_done[id].path, folder / "out.pdf");
    EXPECT_EQ(chosen_at_done[id].base, "pages");
  }
}

TEST(JobRunner, PdfJobCancelledWhileRunningEndsCancelledEvenWhenTheWorkSucceeds) {
  EngineFixture engine(1);
  auto out = engine.dir / "merged.pdf";
  std::atomic<bool> started{false};
  JobOutputs outputs{out};
  auto files = outputs.files;
  std::string id =
      engine.enqueue(fn_work([&](auto&, const std::atomic<bool>& cancel) -> Status<std::string> {
                       write_made_file(*files, out, "pdf");
                       started = true;
                       while (!cancel.load()) std::this_thread::sleep_for(1ms);
                       return ok_unit;  // finishes anyway
                     }),
                     outputs);
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  EXPECT_TRUE(request_cancel(*engine.state().job_queue, id));
  EXPECT_EQ(engine.wait_done(id), done_payload(id, "cancelled", nullptr, nullptr, nullptr));
  // The cancel wins over the success, and the file the work made is removed.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(JobRunner, PdfProgressIsSentByHalfPointsAndAtEveryHundred) {
  EngineFixture engine(1);
  std::string id =
      engine.enqueue(fn_work([](const PdfJob::Progress& progress, auto&) -> Status<std::string> {
        // 0.505 rises by exactly half a point from 0.5 and is sent.
        for (double f : {0.0, 0.001, 0.004, 0.006, 0.5, 0.505, 0.2, 1.0, 1.0, std::nan("")})
          progress(f);
        return ok_unit;
      }));
  ASSERT_EQ(engine.wait_done(id)["status"], "done");
  std::vector<double> percents;
  for (const auto& e : engine.events_of(kEventProgress, id)) {
    percents.push_back(e["percent"].get<double>());
    EXPECT_EQ(e["seconds"], 0);
  }
  // Trace: 0 is sent first, and 0.1 and 0.4 are dropped. 0.6 is at least half a point above 0, so
  // it is sent, and so are 50 and 50.5. 20 is lower and is dropped. 100 is sent each time it
  // comes, and NaN is dropped. Seconds is 0 for PDF work.
  const std::vector<double> expected = {0, 0.6, 50, 50.5, 100, 100};
  ASSERT_EQ(percents.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(percents[i], expected[i], 1e-9);
}

TEST(JobRunner, FinalUpdateOfAMissingRowOrTableStillAnnouncesTheEnd) {
  EngineFixture engine(2);
  auto gates = std::make_shared<Gates>();
  std::string deleted = engine.enqueue(gate_work(gates, 0));
  std::string orphaned = engine.enqueue(gate_work(gates, 1));
  ASSERT_TRUE(gates->wait_started(2));
  // Removing the row while the job runs makes the final update change nothing, which is not
  // reported.
  ASSERT_TRUE(engine.state().db->delete_job(deleted).ok());
  ::testing::internal::CaptureStderr();
  gates->open_gate(0);
  EXPECT_EQ(engine.wait_done(deleted)["status"], "done");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // With the table gone, the final update fails and prints to stderr, yet done is still emitted.
  ASSERT_TRUE(engine.state().db->exec_for_test("DROP TABLE jobs").ok());
  ::testing::internal::CaptureStderr();
  gates->open_gate(1);
  EXPECT_EQ(engine.wait_done(orphaned)["status"], "done");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "history update failed: database error: no such table: jobs\n");
}

// Starts a runner the way enqueue_job does, but on a cancel channel that the test holds.
std::string start_runner(EngineFixture& engine, CancelReceiver cancel, JobWork work) {
  std::string id = random_uuid_v4();
  // The row is inserted first so the runner's updates find it. run_job gets empty outputs and no
  // expected length.
  EXPECT_TRUE(engine.state().db->insert_job(id, "in", "in", "mp4", "{}", 0).ok());
  engine.runtime->spawn(run_job(engine.app(), id, engine.state().job_queue->limiter,
                                std::move(cancel), JobOutputs{}, std::move(work),
                                engine.bin() / "ffmpeg", std::nullopt));
  return id;
}

TEST(JobRunner, ADroppedCancelSenderCancelsNothing) {
  EngineFixture engine(1);
  auto gates = std::make_shared<Gates>();
  auto release = engine.dir / "release";
  // The script marks its start by making $1, then loops until $2 exists.
  write_script(engine.bin() / "ffmpeg", "touch \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.01; done");
  auto ffmpeg_started = engine.dir / "ffmpeg-started";
  auto nothing = [] { return true; };
  // One case per place a runner can wait: for a slot, on ffmpeg, on PDF work. Case 3 waits for two
  // starts because gate 0 started in case 1.
  struct Case {
    const char* when;
    std::function<bool()> before;  // before the runner starts
    std::function<JobWork()> work;
    std::function<bool()> at_the_point;  // the runner is where the sender should go
    std::function<void()> go_on;
  } cases[] = {
      {"waiting for its turn",
       [&] {
         (void)engine.enqueue(gate_work(gates, 0));  // holds the only slot
         return gates->wait_started(1);
       },
       [] { return fn_work([](auto&, auto&) { return Status<std::string>(ok_unit); }); },
       [&] { return eventually([&] { return engine.limiter().notify.settled_waiters() == 1; }); },
       [&] { gates->open_gate(0); }},
      {"running ffmpeg", nothing,
       [&] {
         return JobWork(FfmpegWork{{ffmpeg_started.string(), release.string()},
                                   engine.dir / "out.mp4"});
       },
       [&] { return eventually([&] { return std::filesystem::exists(ffmpeg_started); }); },
       [&] { write_file(release, ""); }},
      {"running PDF work", nothing, [&] { return gate_work(gates, 1); },
       [&] { return gates->wait_started(2); }, [&] { gates->open_gate(1); }},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.before()) << c.when;
    // The channel's own state, to see the runner listen on it and then let go of it.
    auto channel = std::make_shared<detail::CancelState>();
    std::optional<CancelSender> held(std::in_place, channel);
    std::string id = start_runner(engine, CancelReceiver(channel), c.work());
    ASSERT_TRUE(c.at_the_point()) << c.when;
    // The runner is parked on the channel while the sender still exists.
    ASSERT_TRUE(eventually([&] { return channel->notify.settled_waiters() == 1; })) << c.when;
    held.reset();
    // The runner's wait on the channel has ended: it has seen the channel closed.
    ASSERT_TRUE(eventually([&] { return channel->notify.waiters() == 0; })) << c.when;
    c.go_on();
    // Closing the sender cancels nothing: the job still ends done.
    EXPECT_EQ(engine.wait_done(id)["status"], "done") << c.when;
  }
}

// Limit 2. The ffmpeg job and the PDF job take both slots, so the third job waits. After shutdown,
// no job is announced as finished and the rows keep their running and queued states.
TEST(JobRunner, ProgramExitLeavesRunningAndWaitingJobsUnfinished) {
  EngineFixture engine(2);
  auto pid_file = engine.dir / "pid";
  write_script(engine.bin() / "ffmpeg", "echo $$ > \"$1\"; exec sleep 30");
  std::string media = engine.enqueue(FfmpegWork{{pid_file.string()}, engine.dir / "out.mp4"});
  std::atomic<bool> pdf_started{false};
  std::string pdf = engine.enqueue(fn_work([&](auto&, auto&) -> Status<std::string> {
    (void)eventually([&] { return read_file(pid_file).find('\n') != std::string::npos; });
    pdf_started = true;
    // Still at work when the program ends; ends only once the tasks have stopped.
    (void)eventually([&] { return engine.runtime->io().stopped(); });
    return ok_unit;
  }));
  // Both slots are taken before the third job asks for one.
  ASSERT_TRUE(eventually([&] { return pdf_started.load(); }));
  std::string waiting =
      engine.enqueue(fn_work([](auto&, auto&) { return Status<std::string>(ok_unit); }));
  // The PDF work set pdf_started only after the pid file had its newline, so the pid is complete
  // here.
  const int pid = std::stoi(read_file(pid_file));

  // The PDF work returns only once io() reports stopped, so it is still running at shutdown.
  engine.runtime->shutdown();
  EXPECT_TRUE(engine.shell.events_named(kEventDone).empty());
  EXPECT_TRUE(engine.events_of(kEventStatus, waiting).empty());
  EXPECT_EQ(engine.row(media).status, "running");
  EXPECT_EQ(engine.row(pdf).status, "running");
  EXPECT_EQ(engine.row(waiting).status, "queued");
  engine.runtime.reset();  // the suspended runners go, and with them the child
  EXPECT_FALSE(process_exists(pid));
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks the JSON texts that job records and job events become: compact strings with keys in a
 * fixed order, null for unset or non-finite values, and identical text from job_added_payload and
 * serialize_job(...).dump(). It also checks that status words round-trip, that emit_progress sends
 * an event through a recording shell, and that a job inserted into a real database and listed back
 * yields the same payload. queued_job supplies the base record each case edits.
 */
#include "job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "database.h"
#include "support/recording_shell.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

// NaN and the infinities feed the progress cases, where each is expected to come out as null,
// since JSON has no literal for them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A queued job with output, error and size unset; every expected payload below starts from its id
// and ends with its createdAt.
Job queued_job() {
  Job job;
  job.id = "0b6f8f2e-3c1a-4e7b-9a0d-5f4e3d2c1b0a";
  job.input = "/home/u/clip.mov";
  job.name = "clip.mov";
  job.target = "mp4";
  job.request = nlohmann::json::parse(R"({"paths":["/home/u/clip.mov"],"quality":"high"})");
  job.status = "queued";
  job.created_at = 1'700'000'000;
  return job;
}

TEST(JobPayloads, JobRecordIsCompactInFieldOrder) {
  Job done = queued_job();
  done.status = "done";
  done.output = "/home/u/clip.mp4";
  // The largest uint64_t, 2^64-1, checks that sizeBytes is written as an exact unsigned integer
  // and not rounded through a double.
  done.size_bytes = 18'446'744'073'709'551'615ull;
  Job odd = queued_job();
  odd.input = "a \"quoted\"\nname\\ \xC3\xA9";
  // A null request is written as JSON null in the payload.
  odd.request = nullptr;
  odd.status = "failed";
  odd.error = "Conversion failed: x";

  // All three records share this id, so each case spells out only the fields after it.
  const std::string head = R"({"id":"0b6f8f2e-3c1a-4e7b-9a0d-5f4e3d2c1b0a",)";
  struct Case {
    Job job;
    std::string payload;
  } cases[] = {
      {queued_job(),
       head + R"("input":"/home/u/clip.mov","name":"clip.mov","target":"mp4",)"
              R"("request":{"paths":["/home/u/clip.mov"],"quality":"high"},"status":"queued",)"
              R"("output":null,"error":null,"sizeBytes":null,"createdAt":1700000000})"},
      {done,
       head + R"("input":"/home/u/clip.mov","name":"clip.mov","target":"mp4",)"
              R"("request":{"paths":["/home/u/clip.mov"],"quality":"high"},"status":"done",)"
              R"("output":"/home/u/clip.mp4","error":null,"sizeBytes":18446744073709551615,)"
              R"("createdAt":1700000000})"},
      {odd,
       head + R"("input":"a \"quoted\"\nname\\ )" "\xC3\xA9" R"(","name":"clip.mov","target":"mp4",)"
              R"("request":null,"status":"failed","output":null,"error":"Conversion failed: x",)"
              R"("sizeBytes":null,"createdAt":1700000000})"},
  };
  // Both calls must give the same text, so the event payload and the serialized record cannot
  // drift apart in key order or formatting.
  for (const auto& c : cases) {
    EXPECT_EQ(job_added_payload(c.job), c.payload);
    EXPECT_EQ(serialize_job(c.job).dump(), c.payload);
  }
}

// percent becomes null when absent or not finite (NaN, -inf), seconds becomes null when infinite,
// and 3.0 and 0.0 keep their decimal point; a done payload always carries all five keys, with null
// for each unset one.
TEST(JobPayloads, EventPayloadsAreCompactInKeyOrder) {
  struct Case {
    std::string payload;
    std::string expected;
  } cases[] = {
      {job_status_payload("j1", JobStatus::Running), R"({"id":"j1","status":"running"})"},
      {job_progress_payload("j1", 42.5, 12.25), R"({"id":"j1","percent":42.5,"seconds":12.25})"},
      {job_progress_payload("j1", std::nullopt, 3.0), R"({"id":"j1","percent":null,"seconds":3.0})"},
      {job_progress_payload("j1", kNaN, kInf), R"({"id":"j1","percent":null,"seconds":null})"},
      {job_progress_payload("j1", -kInf, 0.0), R"({"id":"j1","percent":null,"seconds":0.0})"},
      {job_done_payload({"j1", "done", "/o/a.mp4", std::nullopt, 2048}),
       R"({"id":"j1","status":"done","output":"/o/a.mp4","error":null,"sizeBytes":2048})"},
      {job_done_payload({"j1", "failed", std::nullopt, "The file was moved or deleted.", std::nullopt}),
       R"({"id":"j1","status":"failed","output":null,"error":"The file was moved or deleted.","sizeBytes":null})"},
      {job_done_payload({"j1", "cancelled", std::nullopt, std::nullopt, std::nullopt}),
       R"({"id":"j1","status":"cancelled","output":null,"error":null,"sizeBytes":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.payload, c.expected);
}

// The key is added after the existing ones, and a second call replaces its value in place instead
// of adding a second sizeBytes, as the two dumps show.
TEST(JobPayloads, SizeBytesEntryIsAppendedAsCountOrNull) {
  nlohmann::ordered_json object = {{"path", "/a"}};
  write_size_bytes(object, 5);
  EXPECT_EQ(object.dump(), R"({"path":"/a","sizeBytes":5})");
  write_size_bytes(object, std::nullopt);
  EXPECT_EQ(object.dump(), R"({"path":"/a","sizeBytes":null})");
}

TEST(JobPayloads, ProgressIsSentEvenWhenNotFinite) {
  testing::RecordingShell shell;
  EXPECT_TRUE(emit_progress(shell, "j1", kNaN, 1.5).ok());
  auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "job://progress");
  EXPECT_EQ(events[0].payload, R"({"id":"j1","percent":null,"seconds":1.5})");
}

TEST(JobPayloads, StatusWordsRoundTrip) {
  for (auto status : {JobStatus::Queued, JobStatus::Running, JobStatus::Done, JobStatus::Failed,
                      JobStatus::Cancelled})
    EXPECT_EQ(job_status_from_text(job_status_text(status)), status);
  // Parsing is case sensitive, and the empty text matches no status.
  EXPECT_EQ(job_status_from_text("Done"), std::nullopt);
  EXPECT_EQ(job_status_from_text(""), std::nullopt);
}

// A queued job read back from the table carries its request as a JSON value, not as a text,
// and its creation time in whole seconds.
TEST(JobPayloads, StoredJobListsWithRequestAsValue) {
  testing::TempDir dir;
  auto db = open_database(dir.path());
  ASSERT_TRUE(db.ok());
  Job job = queued_job();
  ASSERT_TRUE((*db)->insert_job(job.id, job.input, job.name, job.target, job.request.dump(),
                                job.created_at)
                  .ok());
  auto jobs = (*db)->list_jobs(300);
  ASSERT_TRUE(jobs.ok());
  ASSERT_EQ(jobs->size(), 1u);
  // Comparing whole payloads checks every field at once, including that the request stored as
  // dumped text came back as the same JSON value.
  EXPECT_EQ(job_added_payload(jobs->at(0)), job_added_payload(job));
}

}  // namespace
}  // namespace tarvolin

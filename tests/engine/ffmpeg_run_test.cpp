/*
 * Tests how ffmpeg runs become job outcomes. It covers progress-line parsing against an expected
 * length, the bounded tail kept of error output, and the mapping from exit status and error log to
 * a JobOutcome. It also makes whole runs, of shell scripts and of the real ffmpeg, through
 * EngineFixture.
 */
#include "media/ffmpeg_run.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "support/run_sync.h"
#include "support/test_support.h"
#include "utf8.h"

namespace tarvolin {
namespace {

using namespace testing;
using json = nlohmann::json;

// One input line and the update the tracker must return for it; nullopt means nothing is sent.
struct Step {
  const char* line;
  std::optional<ProgressUpdate> sent;
};

// A single tracker sees all the steps in order, so each expectation depends on the lines before
// it.
void follow(std::optional<double> expected, std::initializer_list<Step> steps) {
  ProgressTracker tracker(expected);
  for (const auto& step : steps) EXPECT_EQ(tracker.on_line(step.line), step.sent) << step.line;
}

// With 3.0 s expected, 1500000 µs is 1.5 s and 50%, and out_time_ms is read as microseconds too
// (3000000 gives 3.0 s). Only a strict rise is sent, and 4.5 s is clamped to 100%. Only plain
// ASCII digits, with an optional single leading plus, are read. Exactly "progress=end" reports the
// expected 3.0 s even after 4.6 s was seen.
TEST(FfmpegRun, ProgressLinesWithAnExpectedLength) {
  follow(3.0, {
                  {"out_time_us=0", std::nullopt},  // 0 is not more than the starting 0
                  {"out_time_us=1500000", ProgressUpdate{50.0, 1.5}},
                  {"out_time_us=1500000", std::nullopt},
                  {"out_time_ms=3000000", ProgressUpdate{100.0, 3.0}},
                  {"out_time_us=N/A", std::nullopt},
                  {"out_time_us=-5", std::nullopt},
                  {"out_time_us= 5000000", std::nullopt},
                  {"out_time_us=5000000 ", std::nullopt},
                  {"out_time_us=", std::nullopt},
                  {"out_time_us=+", std::nullopt},
                  {"out_time_us=+-5000000", std::nullopt},
                  {"out_time_us=99999999999999999999", std::nullopt},
                  {"out_time=00:00:05.000000", std::nullopt},
                  {"out_time_us 5000000", std::nullopt},
                  {" out_time_us=5000000", std::nullopt},
                  {"progress=continue", std::nullopt},
                  {"out_time_us=-", std::nullopt},
                  {"out_time_us=--5000000", std::nullopt},
                  {"out_time_us=5000000.0", std::nullopt},
                  {"out_time_us=5e6", std::nullopt},
                  {"out_time_us=0x5F5E100", std::nullopt},
                  {"out_time_us=\u0665000000", std::nullopt},  // not an ASCII digit
                  {"OUT_TIME_US=5000000", std::nullopt},
                  {"out_time_us=+4500000", ProgressUpdate{100.0, 4.5}},  // clamped
                  {"out_time_us=004600000", ProgressUpdate{100.0, 4.6}},
                  {"progress=END", std::nullopt},
                  {"progress=end", ProgressUpdate{100.0, 3.0}},
                  {"progress=end ", std::nullopt},
              });
}

// With no length the percent stays null, and an end reports the last time seen: 0.0 before any
// time, 2.0 after one. An end is sent even when nothing changed.
TEST(FfmpegRun, ProgressLinesWithoutAUsableExpectedLength) {
  follow(std::nullopt, {
                           {"progress=end", ProgressUpdate{std::nullopt, 0.0}},
                           {"out_time_us=2000000", ProgressUpdate{std::nullopt, 2.0}},
                           {"progress=end", ProgressUpdate{std::nullopt, 2.0}},
                       });
  // A zero length is not usable for a percent, yet the end still reports it as seconds: 0.0 here,
  // though 1.0 s was seen.
  follow(0.0, {
                  {"out_time_ms=1000000", ProgressUpdate{std::nullopt, 1.0}},
                  {"progress=end", ProgressUpdate{std::nullopt, 0.0}},
              });
}

// Each line is appended with a newline. Once the log passes 8000 bytes, only its last 4000 are
// kept, cut forward to a character start. Example: 8000 a plus a newline is 8001 bytes, which
// leaves 3999 a and the newline.
TEST(FfmpegRun, ErrorLogKeepsItsTailCutAtACharacter) {
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "\xc3\xa9";  // é, two bytes each
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string log;
  } cases[] = {
      {"not yet past 8000: all kept",
       {"short", std::string(7000, 'a')},
       "short\n" + std::string(7000, 'a') + "\n"},
      {"exactly 8000: all kept", {std::string(7999, 'a')}, std::string(7999, 'a') + "\n"},
      {"8001: the last 4000 kept", {std::string(8000, 'a')}, std::string(3999, 'a') + "\n"},
      {"a 9000-byte line", {std::string(8999, 'x') + "y"}, std::string(3998, 'x') + "y\n"},
      // The cut at byte 5001 falls inside an é and moves on to the next one.
      {"a cut inside a character",
       {std::string(5000, 'a') + accents},
       accents.substr(2) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    for (const std::string& line : c.lines) append_error_line(log, line);
    // The sizes are compared separately, so a mismatch shows the byte counts before the long
    // strings.
    EXPECT_EQ(log.size(), c.log.size());
    EXPECT_EQ(log, c.log);
    EXPECT_TRUE(is_valid_utf8(log));
  }
}

// The cases show these rules. "already exists" in any case gives already_exists, even on exit 0
// and even after a write error. A failure with a log reports its last non-blank line, trimmed. An
// empty log, or a status with no exit code, gives the plain message. On exit 0, a trailer or
// closing error on the output fails, with no space left turned into the disk-full text. A decode
// error alone stays done.
TEST(FfmpegRun, OutcomeFromExitAndErrorOutput) {
  struct Case {
    ExitStatus status;
    const char* log;
    JobOutcome outcome;
  } cases[] = {
      {{1, {}}, "File 'a.mp4' already exists. Exiting.\n", JobOutcome::already_exists()},
      {{1, {}}, "FILE 'A.MP4' ALREADY EXISTS\n", JobOutcome::already_exists()},
      {{0, {}}, "already exists\n", JobOutcome::already_exists()},
      {{0, {}}, "some warning\n", JobOutcome::done()},
      {{1, {}}, "", JobOutcome::failed("Conversion failed.")},
      {{1, {}}, "first\nlast words  \n\n", JobOutcome::failed("Conversion failed: last words")},
      {{{}, 9}, "", JobOutcome::failed("Conversion failed.")},
      // An output that could not be written to its end fails, whatever the exit code, with the
      // reason the system gave for it.
      {{0, {}},
       "Error writing trailer of /proc/self/fd/3: No space left on device\n"
       "Error closing file /proc/self/fd/3: No space left on device\n",
       JobOutcome::failed("Your disk is full. Free up some space and try again.")},
      {{1, {}},
       "av_interleaved_write_frame(): No space left on device\n"
       "Error writing trailer of /proc/self/fd/3: No space left on device\n",
       JobOutcome::failed("Your disk is full. Free up some space and try again.")},
      {{0, {}}, "Error closing file /proc/self/fd/3: Disk quota exceeded\n",
       JobOutcome::failed("Conversion failed: Error closing file /proc/self/fd/3: Disk quota "
                          "exceeded")},
      {{0, {}}, "[out#0/mp4 @ 0x5581] Error writing trailer: Input/output error\n",
       JobOutcome::failed("Conversion failed: [out#0/mp4 @ 0x5581] Error writing trailer: "
                          "Input/output error")},
      // An earlier complaint about the input does not hide why the output is short.
      {{0, {}},
       "[h264 @ 0x55] Invalid data found when processing input\n"
       "Error writing trailer of /proc/self/fd/3: Disk quota exceeded\n",
       JobOutcome::failed("Conversion failed: Error writing trailer of /proc/self/fd/3: Disk "
                          "quota exceeded")},
      {{0, {}}, "Error writing trailer of a.mp4: No space left on device\nalready exists\n",
       JobOutcome::already_exists()},
      {{0, {}}, "[h264 @ 0x55] error while decoding MB 3 4, bytestream -5\n", JobOutcome::done()},
  };
  for (const auto& c : cases) EXPECT_EQ(ffmpeg_outcome(c.status, c.log), c.outcome) << c.log;
}

// Runs ffmpeg (or a stand-in) directly, outside a job, and returns the outcome.
JobOutcome run_direct(EngineFixture& engine, const std::filesystem::path& program,
                      std::vector<std::string> args = {}, std::optional<double> expected = 3.0) {
  // The sender stays in scope for the whole call, and nothing is ever sent on it.
  auto [sender, receiver] = make_cancel_channel();
  // run_sync blocks until the run completes. Its progress events carry the id "job-1".
  return run_sync(run_ffmpeg(engine.app(), "job-1", program, std::move(args), expected, receiver));
}

// Each progress event of job-1 becomes a [percent, seconds] pair.
std::vector<json> progress_of(EngineFixture& engine) {
  std::vector<json> out;
  for (const auto& e : engine.events_of(kEventProgress, "job-1"))
    out.push_back({e["percent"], e["seconds"]});
  return out;
}

// Both \r\n and a lone \r end a line on both streams. The repeated 1500000 sends nothing. The
// unterminated "progress=end" still counts when stdout closes, which gives the third update. The
// failure names the last stderr line.
TEST(FfmpegRun, LinesOfBothStreamsAreSplitAndForwarded) {
  EngineFixture engine;
  auto script =
      write_script(engine.bin() / "standin",
                   "printf 'out_time_us=1500000\\r\\nprogress=continue\\nout_time_us=1500000\\n'\n"
                   "printf 'first\\r\\nsecond problem\\r' >&2\n"
                   "printf 'out_time_ms=3000000\\nprogress=end'\n"
                   "exit 1");
  EXPECT_EQ(run_direct(engine, script), JobOutcome::failed("Conversion failed: second problem"));
  EXPECT_EQ(progress_of(engine), (std::vector<json>{{50.0, 1.5}, {100.0, 3.0}, {100.0, 3.0}}));
}

TEST(FfmpegRun, LongAndBrokenErrorOutput) {
  EngineFixture engine;
  auto long_line =
      write_script(engine.bin() / "long", "head -c 9000 /dev/zero | tr '\\0' 'x' >&2; exit 1");
  EXPECT_EQ(run_direct(engine, long_line),
            JobOutcome::failed("Conversion failed: " + std::string(3999, 'x')));

  // The error reader stops at the line that is not UTF-8; the progress reader goes on.
  auto broken = write_script(
      engine.bin() / "broken",
      "printf 'fine\\n\\377bad\\nlater\\n' >&2; printf 'out_time_us=1000000\\n'; exit 1");
  // Only "fine" was read before the invalid byte, so it is the last error line.
  EXPECT_EQ(run_direct(engine, broken), JobOutcome::failed("Conversion failed: fine"));
  EXPECT_EQ(progress_of(engine).size(), 1u);
}

TEST(FfmpegRun, MissingProgramCannotStart) {
  EngineFixture engine;
  // A failed start reports the system's error text and sends no progress at all.
  EXPECT_EQ(run_direct(engine, engine.bin() / "no-ffmpeg"),
            JobOutcome::failed(
                "Cannot start the conversion engine: No such file or directory (os error 2)"));
  EXPECT_TRUE(progress_of(engine).empty());
}

TEST(FfmpegRun, RealEncodeThroughTheEngine) {
  EngineFixture engine;  // no stand-in: the real ffmpeg from PATH
  auto out = engine.dir / "clip.mp4";
  // "-progress pipe:1" sends progress lines to stdout, and the output goes to descriptor 3. The
  // expected 2.0 s matches duration=2.
  std::vector<std::string> args{
      "-hide_banner", "-y",        "-f",
      "lavfi",        "-i",        "testsrc=duration=2:size=96x64:rate=10",
      "-c:v",         "libx264",   "-pix_fmt",
      "yuv420p",      "-progress", "pipe:1",
      "-nostats",     "-movflags", "+faststart",
      "-f",           "mp4",       "/proc/self/fd/3"};
  std::string id = engine.enqueue(FfmpegWork{args, out}, JobOutputs{out}, 2.0);
  json done = engine.wait_done(id);
  ASSERT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["sizeBytes"], std::filesystem::file_size(out));
  auto progress = engine.events_of(kEventProgress, id);
  ASSERT_FALSE(progress.empty());
  // The last event is skipped, because the final "progress=end" may repeat the last time seen.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i)
    EXPECT_GT(progress[i]["seconds"].get<double>(), progress[i - 1]["seconds"].get<double>());
  EXPECT_EQ(progress.back()["percent"], 100.0);
  EXPECT_EQ(progress.back()["seconds"], 2.0);

  // Written through the descriptor, moved to the front (+faststart reopens it by that path).
  const std::string written = read_file(out);
  EXPECT_LT(written.find("moov"), written.find("mdat"));

  // ffmpeg's own refusal to overwrite a file its arguments name, not the one made for it, which
  // then never takes its name.
  const auto size = std::filesystem::file_size(out);
  std::vector<std::string> by_name{"-hide_banner", "-n", "-f", "lavfi", "-i", "testsrc=d=1",
                                   "-progress", "pipe:1", out.string()};
  std::string again = engine.enqueue(FfmpegWork{by_name, engine.dir / "again.mp4"}, {}, 2.0);
  EXPECT_EQ(engine.wait_done(again)["error"],
            "A file with the same name already exists in the output folder.");
  // out keeps its size, and again.mp4, which the job would have been renamed to, never appears.
  EXPECT_EQ(std::filesystem::file_size(out), size);
  EXPECT_FALSE(std::filesystem::exists(engine.dir / "again.mp4"));
}

}  // namespace
}  // namespace tarvolin

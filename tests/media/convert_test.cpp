/*
 * Runs whole conversions end to end through the Backend harness. Requests are started with
 * start_convert, their jobs are waited on by id, and the outputs are probed with ffprobe. Each
 * test gets its own Backend and a temporary output folder. Settings are saved on the backend
 * before a start, choosing the output folder and the parallel limit, because the start reads them.
 * The checks look at the events the shell emitted, the stored job records and the files left on
 * disk. Together they cover the codec each target makes, trimming, scaling and muting, output
 * naming, a full disk, and checks that refuse a whole batch.
 */
#include "media/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "job_queue.h"
#include "media/media_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

// The input path is kept as given, whether relative or absolute.
ConvertRequest request(const fs::path& input, const char* target) {
  ConvertRequest r;
  r.input = input.string();
  r.target = target;
  return r;
}

class Convert : public ::testing::Test {
 protected:
  // Runs start_convert to completion on the backend. It returns either the new job ids as a JSON
  // array or one error for the whole batch.
  AppResult<nlohmann::ordered_json> start(const std::vector<ConvertRequest>& requests) {
    return backend.run(start_convert(backend.app(), requests));
  }
  // Starts the requests, which must be accepted, and waits for every job; the done payloads.
  std::vector<json> convert(const std::vector<ConvertRequest>& requests) {
    auto ids = start(requests);
    EXPECT_TRUE(ids.ok()) << (ids.ok() ? "" : ids.error().display());
    std::vector<json> done;
    if (ids.ok())
      for (const auto& id : *ids) done.push_back(backend.wait_done(id.get<std::string>()));
    return done;
  }
  // The number of added-job events the shell has emitted.
  size_t jobs_added() { return backend.shell.events_named(kEventAdded).size(); }

  Backend backend;
  TempDir out;
};

struct TargetCase {
  const char* target;
  std::optional<std::string> video, audio;
};

TEST_F(Convert, EveryTargetMakesItsCodec) {
  const TargetCase cases[] = {
      {"mp4", "h264", "aac"},          {"mkv", "h264", "aac"},
      {"webm", "vp9", "opus"},         {"mov", "h264", "aac"},
      {"gif", "gif", std::nullopt},    {"mp3", std::nullopt, "mp3"},
      {"m4a", std::nullopt, "aac"},    {"wav", std::nullopt, "pcm_s16le"},
      {"flac", std::nullopt, "flac"},  {"opus", std::nullopt, "opus"},
      {"ogg", std::nullopt, "vorbis"},
  };
  // maxParallel 4 lets the eleven jobs run four at a time. The last check reads that limit back
  // from the shared limiter.
  backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 4}});
  std::vector<ConvertRequest> requests;
  for (const TargetCase& c : cases)
    requests.push_back(request(media_fixtures().with_audio, c.target));
  std::vector<json> done = convert(requests);
  ASSERT_EQ(done.size(), std::size(cases));
  for (size_t i = 0; i < done.size(); ++i) {
    const TargetCase& c = cases[i];
    SCOPED_TRACE(c.target);
    // Each output keeps the input's stem with the target as its extension, inside the chosen
    // folder.
    const fs::path output = out / ("with audio." + std::string(c.target));
    EXPECT_EQ(done[i]["status"], "done") << done[i].dump();
    EXPECT_EQ(done[i]["output"], output.string());
    ASSERT_TRUE(fs::exists(output));
    // The reported size must match the file actually on disk.
    EXPECT_EQ(done[i]["sizeBytes"], fs::file_size(output));
    auto probed = ffprobe_output(output);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->video_codec, c.video);
    EXPECT_EQ(probed->audio_codec, c.audio);
  }
  // Every job ran: it was announced, started and reported progress.
  EXPECT_EQ(backend.shell.events_named(kEventStatus).size(), std::size(cases));
  EXPECT_FALSE(backend.shell.events_named(kEventProgress).empty());
  // Saving settings before the start pushed maxParallel into the queue's limiter.
  EXPECT_EQ(backend.state().job_queue->limiter->limit.load(), 4u);
}

// A tmpfs of `kib` KiB mounted on `at` for the value's lifetime.
class SmallDisk {
 public:
  // Mounting needs privilege, so a failure is recorded rather than thrown, and the caller checks
  // mounted().
  SmallDisk(const fs::path& at, uint64_t kib) : at_(at) {
    fs::create_directory(at_);
    const std::string mount =
        "mount -t tmpfs -o size=" + std::to_string(kib) + "k tmpfs '" + at_.string() + "'";
    // std::system runs the command through the shell, and exit status 0 is taken to mean the tmpfs
    // is mounted.
    mounted_ = std::system(mount.c_str()) == 0;
  }
  // Unmounts only what it mounted, and fails the running test if the unmount does not succeed.
  ~SmallDisk() {
    if (mounted_) {
      EXPECT_EQ(std::system(("umount '" + at_.string() + "'").c_str()), 0);
    }
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// ffmpeg exits 0 when the disk fills up while it writes the end of the output, and the file is
// then cut short (an MP4 without its index, a FLAC it cannot decode). The job fails with the
// system's reason instead, and leaves neither the file nor its temporary.
TEST_F(Convert, AFullDiskNearTheEndFailsTheJob) {
  // Each of these targets is checked for a cut-short output when the disk fills near the end of
  // writing.
  const char* targets[] = {"mp4", "mov", "m4a", "mkv", "webm", "flac", "wav", "opus"};
  const fs::path input = media_fixtures().with_audio;
  backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 4}});
  std::vector<ConvertRequest> requests;
  for (const char* target : targets) requests.push_back(request(input, target));
  // The size of each whole output, from a conversion with room to spare.
  std::vector<json> whole = convert(requests);
  ASSERT_EQ(whole.size(), std::size(targets));
  for (size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    ASSERT_EQ(whole[i]["status"], "done") << whole[i].dump();
    // tmpfs counts whole pages of 4 KiB: one page fewer than the output's whole pages leaves
    // its last 4 to 8 KiB without room.
    const uint64_t pages = whole[i]["sizeBytes"].get<uint64_t>() / 4096;
    // Worked example: a 20000-byte output is 4 whole pages, so the disk gets (4 - 1) * 4 = 12 KiB.
    // Fewer than three pages would leave too little of the file written before the disk fills.
    ASSERT_GE(pages, 3u) << "the output is too small to fill the disk near its end";
    TempDir dir;
    const fs::path folder = dir / "disk";
    SmallDisk disk(folder, (pages - 1) * 4);
    ASSERT_TRUE(disk.mounted()) << "a small tmpfs is needed (root may mount one)";
    // Only the retry of this one target writes into the small disk.
    backend.save_settings({{"outputDir", folder.string()}, {"maxParallel", 4}});
    std::vector<json> done = convert({request(input, targets[i])});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["status"], "failed") << done[0].dump();
    EXPECT_EQ(done[0]["error"], "Your disk is full. Free up some space and try again.");
    EXPECT_EQ(done[0]["output"], nullptr);
    EXPECT_EQ(done[0]["sizeBytes"], nullptr);
    // Neither the partial output nor a temporary may remain in the folder.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

TEST_F(Convert, TrimScaleAndMute) {
  const MediaFixtures& f = media_fixtures();
  backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 4}});
  ConvertRequest trim = request(f.thirteen, "mp4");
  trim.clip_start = 5;
  trim.clip_end = 12.5;
  ConvertRequest down = request(f.full_hd, "mp4");
  down.max_height = 720;
  ConvertRequest small = request(f.with_audio, "webm");
  small.max_height = 720;
  ConvertRequest muted = request(f.with_audio, "mkv");
  muted.mute = true;
  std::vector<json> done = convert({trim, down, small, muted});
  ASSERT_EQ(done.size(), 4u);
  for (const json& d : done) EXPECT_EQ(d["status"], "done") << d.dump();

  auto trimmed = ffprobe_output(out / "thirteen.mp4");
  ASSERT_TRUE(trimmed);
  // Trimming the 13-second clip from 5 to 12.5 s leaves 7.5 s, give or take 0.15 s.
  EXPECT_NEAR(trimmed->duration, 7.5, 0.15);
  auto scaled = ffprobe_output(out / "full hd.mp4");
  ASSERT_TRUE(scaled);
  // Limited to 720 rows, the full-HD input comes out 1280 by 720.
  EXPECT_EQ(scaled->width, 1280);
  EXPECT_EQ(scaled->height, 720);
  auto kept = ffprobe_output(out / "with audio.webm");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 160);  // never enlarged
  EXPECT_EQ(kept->height, 90);
  auto silent = ffprobe_output(out / "with audio.mkv");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->audio_codec, std::nullopt);
  EXPECT_EQ(silent->video_codec, "h264");

  // The expected length of the trim is its own: the last progress is 100 % at 7.5 s.
  json last;
  // Keeps the last progress event of the trim, which was the first request.
  for (const auto& e : backend.shell.events_named(kEventProgress))
    if (e.json()["id"] == done[0]["id"]) last = e.json();
  EXPECT_EQ(last["percent"], 100);
  EXPECT_EQ(last["seconds"], 7.5);
}

TEST_F(Convert, OutputNamesCountUp) {
  TempDir dir;
  fs::copy_file(media_fixtures().with_audio, dir / "clip.mov");
  fs::copy_file(media_fixtures().with_audio, dir / "a.mp4");
  fs::copy_file(media_fixtures().cover_mp3, dir / "tone.mp3");
  // The runner refuses to write through a dangling link, so naming must pass over it too, or
  // every retry would pick the same name and fail.
  fs::create_symlink(dir / "nowhere", dir / "tone.ogg");
  // Two identical requests in one batch must get distinct names. Converting a.mp4 to mp4 must not
  // overwrite its own input.
  std::vector<json> done =
      convert({request(dir / "clip.mov", "mp4"), request(dir / "clip.mov", "mp4"),
               request(dir / "a.mp4", "mp4"), request(dir / "tone.mp3", "ogg")});
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0]["output"], (dir / "clip.mp4").string());
  EXPECT_EQ(done[1]["output"], (dir / "clip (1).mp4").string());
  EXPECT_EQ(done[2]["output"], (dir / "a (1).mp4").string());
  EXPECT_EQ(done[3]["output"], (dir / "tone (1).ogg").string());
  // Nothing is created at the dangling link's target.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  for (const json& d : done) EXPECT_EQ(d["status"], "done") << d.dump();
}

// Names are chosen at the start and the file appears only when the job runs: the second start
// must not choose the name the first job holds, though nothing is on the disk yet.
TEST_F(Convert, TheSameConversionStartedTwiceGetsTwoNames) {
  TempDir dir;
  fs::copy_file(media_fixtures().with_audio, dir / "tone.mp4");
  // One job at a time, and the held slot keeps both jobs queued until release. So no output exists
  // yet when the second name is chosen.
  backend.save_settings({{"maxParallel", 1}});
  auto slot = backend.hold_the_slot();
  ConvertRequest small = request(dir / "tone.mp4", "mp3");
  small.quality = Quality::Small;
  ConvertRequest high = request(dir / "tone.mp4", "mp3");
  high.quality = Quality::High;
  auto first = start({small});
  auto second = start({high});
  ASSERT_TRUE(first.ok() && second.ok());
  slot.release();
  json done = backend.wait_done((*first)[0].get<std::string>());
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["output"], (dir / "tone.mp3").string());
  done = backend.wait_done((*second)[0].get<std::string>());
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["output"], (dir / "tone (1).mp3").string());
}

// One folder reached two ways is one folder: the second start counts past the first's name.
TEST_F(Convert, OneFolderReachedTwoWaysGetsTwoNames) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::copy_file(media_fixtures().with_audio, dir / "real" / "v.mp4");
  // The relative paths in the cases resolve inside real.
  CurrentFolder inside(dir / "real");
  struct Case {
    const char* what;
    fs::path first, second;
    fs::path first_output, second_output;
  } cases[] = {
      {"through a link to the folder", dir / "real" / "v.mp4", dir / "link" / "v.mp4",
       dir / "real" / "v.mp3", dir / "link" / "v (1).mp3"},
      {"absolute and relative", dir / "real" / "v.mp4", "v.mp4", dir / "real" / "v.mp3",
       "v (1).mp3"},
  };
  backend.save_settings({{"maxParallel", 1}});
  // Each case removes its outputs at the end, so the next case starts from v.mp3 again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto slot = backend.hold_the_slot();
    auto first = start({request(c.first, "mp3")});
    auto second = start({request(c.second, "mp3")});
    ASSERT_TRUE(first.ok() && second.ok());
    slot.release();
    json done = backend.wait_done((*first)[0].get<std::string>());
    EXPECT_EQ(done["status"], "done") << done.dump();
    EXPECT_EQ(done["output"], c.first_output.string());
    done = backend.wait_done((*second)[0].get<std::string>());
    EXPECT_EQ(done["status"], "done") << done.dump();
    // The second output is reported in the form the request used, through the link or relative.
    EXPECT_EQ(done["output"], c.second_output.string());
    fs::remove(c.first_output);
    fs::remove(c.second_output);
  }
}

TEST_F(Convert, StoredRequestStartsAnEquivalentJob) {
  backend.save_settings({{"outputDir", out.path().string()}});
  ConvertRequest r = request(media_fixtures().thirteen, "m4a");
  r.clip_start = 0;
  r.clip_end = 2;
  r.audio_kbps = 1000;
  r.hevc = true;
  std::vector<json> first = convert({r});
  ASSERT_EQ(first.size(), 1u);
  const json added = backend.added(first[0]["id"]);
  const json stored = added["request"];
  // Stored form: clip start 0 becomes null, the out-of-range audioKbps 1000 becomes null, hevc is
  // cleared and quality defaults to balanced.
  const json expected = {{"audioKbps", nullptr}, {"clipEnd", 2.0},        {"clipStart", nullptr},
                         {"hevc", false},        {"input", r.input},      {"maxHeight", nullptr},
                         {"mute", false},        {"quality", "balanced"}, {"target", "m4a"}};
  EXPECT_EQ(stored.dump(), expected.dump());
  EXPECT_EQ(added["input"], r.input);
  EXPECT_EQ(added["name"], "thirteen.mp4");

  // The stored form, read back and started again, must store the same request. Its output counts
  // up to (1) because the first output exists.
  auto again = read_convert_request(stored);
  ASSERT_TRUE(again.ok()) << again.error();
  std::vector<json> second = convert({*again});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(backend.added(second[0]["id"])["request"], stored);
  EXPECT_EQ(second[0]["output"], (out / "thirteen (1).m4a").string());
  auto a = ffprobe_output(out / "thirteen.m4a");
  auto b = ffprobe_output(out / "thirteen (1).m4a");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->audio_codec, b->audio_codec);
  // The two outputs must agree in codec and within 0.05 s in length.
  EXPECT_NEAR(a->duration, b->duration, 0.05);
}

TEST_F(Convert, FailedChecksQueueNothing) {
  const MediaFixtures& f = media_fixtures();
  const char* range =
      "The clip range is invalid: the end must be after the start and within the file.";
  auto clipped = [&](std::optional<double> start, std::optional<double> end) {
    ConvertRequest r = request(f.with_audio, "mp4");
    r.clip_start = start;
    r.clip_end = end;
    return r;
  };
  struct Case {
    ConvertRequest second;
    std::string message;
  } cases[] = {
      {request(f.dir / "gone.mov", "mp4"), "The file was moved or deleted."},
      {request(f.dir, "mp4"), "The file was moved or deleted."},
      {request(f.text, "mp4"), "This file is damaged or isn't a supported media file."},
      {request(f.truncated, "mp4"), "This file is damaged or isn't a supported media file."},
      {request(f.photo, "mp4"), "This file isn't a supported media file."},
      {request(f.with_audio, "MP4"), "Unsupported output format."},
      {request(f.silent, "mp3"), "\u201csilent.mp4\u201d has no audio track."},
      {request(f.cover_mp3, "mov"),
       "\u201ccover.mp3\u201d has no video, so it can't become MOV. Pick an audio format instead."},
      {clipped(1, 1), range},
      {clipped({}, 2.6), range},
      {clipped(2, {}), "The clip start is outside the file."},
      {clipped(-1, {}), "The clip start is outside the file."},
  };
  for (const Case& c : cases) {
    // Each batch pairs a valid mp3 request with a bad one. The whole batch is refused, so the
    // valid request is not queued either.
    auto result = start({request(f.with_audio, "mp3"), c.second});
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error().display(), c.message);
  }
  // None of the twelve batches announced a job or stored one in the database.
  EXPECT_EQ(jobs_added(), 0u);
  EXPECT_TRUE(backend.state().db->list_jobs(300)->empty());
}

TEST_F(Convert, EmptyListAndMissingOutputFolder) {
  JobLimiter& limiter = *backend.state().job_queue->limiter;
  backend.save_settings({{"maxParallel", 3}});
  auto empty = start({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->dump(), "[]");
  EXPECT_EQ(limiter.limit.load(), 2u);  // untouched by an empty call

  backend.save_settings({{"outputDir", (out / "nowhere").string()}, {"maxParallel", 3}});
  // The input is missing as well, so the folder message winning shows that the folder is checked
  // first.
  auto missing = start({request(media_fixtures().dir / "gone.mov", "mp4")});
  ASSERT_FALSE(missing.ok());
  // The folder is checked before the probe, and the limit is applied before the folder check.
  EXPECT_EQ(missing.error().display(),
            "The output folder doesn't exist. Choose another one in Settings.");
  EXPECT_EQ(limiter.limit.load(), 3u);
  EXPECT_EQ(jobs_added(), 0u);
}

// Paths that ffmpeg could take for options or protocols are converted as the files they name,
// and the user sees them as given.
TEST_F(Convert, AwkwardNamesStayFiles) {
  TempDir dir;
  // Names with a leading dash, colons that look like a protocol prefix, and quotes alongside a
  // non-ASCII letter.
  const char* names[] = {"-x.mov", "a:b.mov", "concat:c.mov", "it's \"q\" é.mov"};
  for (const char* name : names) fs::copy_file(media_fixtures().with_audio, dir / name);
  // The requests use bare relative names, resolved from dir.
  CurrentFolder inside(dir.path());
  backend.save_settings({{"maxParallel", 4}});
  std::vector<ConvertRequest> requests;
  for (const char* name : names) requests.push_back(request(name, "mp3"));
  std::vector<json> done = convert(requests);
  ASSERT_EQ(done.size(), std::size(names));
  for (size_t i = 0; i < done.size(); ++i) {
    // Each output sits beside its relative input, with only the extension changed.
    const std::string expected = fs::path(names[i]).replace_extension("mp3").string();
    EXPECT_EQ(done[i]["status"], "done") << done[i].dump();
    EXPECT_EQ(done[i]["output"], expected);
    // The stored input is the name exactly as given, not an absolute or rewritten path.
    EXPECT_EQ(backend.added(done[i]["id"])["input"], names[i]);
    EXPECT_EQ(backend.added(done[i]["id"])["request"]["input"], names[i]);
    auto probed = ffprobe_output(dir / expected);
    ASSERT_TRUE(probed) << expected;
    EXPECT_EQ(probed->audio_codec, "mp3");
  }
}

}  // namespace
}  // namespace tarvolin

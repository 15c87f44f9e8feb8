/*
 * Exercises the planning steps of a conversion without running one: checking a request against
 * probed media, normalising it, picking an output path and building the job spec. Small helpers
 * build a fixed 60-second clip and a bare request for a target. Most tests are tables of cases,
 * checked one by one under a trace of their inputs. Only the output-path and folder tests touch
 * the disk, in temporary folders. A single ReservedPaths value carries the names already handed
 * out from one call to the next.
 */
#include "media/convert_plan.h"

#include <gtest/gtest.h>

#include "naming/reserved_paths.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// A 60-second clip with caller-chosen streams. Its length is the limit the clip range is checked
// against.
MediaInfo sixty_seconds(bool video = true, bool audio = true) {
  MediaInfo info;
  info.path = "/m/clip.mov";
  info.name = "clip.mov";
  info.duration = 60;
  info.has_video = video;
  info.has_audio = audio;
  return info;
}

ConvertRequest request(const char* target) {
  ConvertRequest r;
  r.input = "/m/clip.mov";
  r.target = target;
  return r;
}

TEST(CheckConvert, ClipRange) {
  const char* range =
      "The clip range is invalid: the end must be after the start and within the file.";
  const char* start = "The clip start is outside the file.";
  const double inf = std::numeric_limits<double>::infinity();
  // One row per range: error is the expected refusal, and expected is the expected_seconds of an
  // accepted range.
  struct Case {
    std::optional<double> clip_start, clip_end;
    const char* error;  // null: passes
    std::optional<double> expected;
  } cases[] = {
      {{}, 60.4, nullptr, 60.4}, {{}, 60.6, range, {}},
      {{}, 60.5, nullptr, 60.5},  // the end may pass the length by half a second exactly
      {60, {}, start, {}},       {59.9, {}, nullptr, 60 - 59.9},
      {-1, {}, start, {}},       {-1, 10, range, {}},
      {10, 10, range, {}},       {10, 9, range, {}},
      {5, 12.5, nullptr, 7.5},   {5, {}, nullptr, 55},
      {0, {}, nullptr, 60},      {-0.0, 3, nullptr, 3},
      {inf, {}, start, {}},      {1, inf, range, {}},
  };
  // Worked rows: start 5 with end 12.5 gives 7.5 s, and start 59.9 alone gives 60 - 59.9. An end
  // may pass the 60 s length by half a second, so 60.5 passes and 60.6 fails. A start of exactly
  // 60, a negative start or an infinite one is outside the file.
  for (const Case& c : cases) {
    // An absent value prints as -99 in the trace.
    SCOPED_TRACE(::testing::Message()
                 << c.clip_start.value_or(-99) << " " << c.clip_end.value_or(-99));
    ConvertRequest r = request("mp4");
    r.clip_start = c.clip_start;
    r.clip_end = c.clip_end;
    auto checked = check_convert(r, sixty_seconds());
    if (c.error) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.error);
      continue;
    }
    ASSERT_TRUE(checked.ok()) << checked.error();
    ASSERT_TRUE(checked->expected_seconds.has_value());
    EXPECT_DOUBLE_EQ(*checked->expected_seconds, *c.expected);
    // A start that is not above 0 is stored as no start.
    EXPECT_EQ(checked->normalised.clip_start.has_value(), c.clip_start.value_or(0) > 0);
  }
}

// With no known duration, an end of 5000 is accepted and the length is end minus start, 5000 - 2 =
// 4998. Without an end the length stays unknown.
TEST(CheckConvert, UnknownLengthPassesAnyFiniteEnd) {
  MediaInfo info = sixty_seconds();
  info.duration.reset();
  ConvertRequest r = request("mp4");
  r.clip_start = 2;
  r.clip_end = 5000;
  EXPECT_EQ(check_convert(r, info)->expected_seconds, 4998);
  r.clip_end.reset();
  EXPECT_EQ(check_convert(r, info)->expected_seconds, std::nullopt);
}

TEST(CheckConvert, TargetAndStreams) {
  // Targets are matched case by case as written, so MP4 is refused while mp4 passes.
  EXPECT_EQ(check_convert(request("MP4"), sixty_seconds()).error(), "Unsupported output format.");
  EXPECT_EQ(check_convert(request("mp3"), sixty_seconds(true, false)).error(),
            "\u201cclip.mov\u201d has no audio track.");
  EXPECT_EQ(
      check_convert(request("webm"), sixty_seconds(false, true)).error(),
      "\u201cclip.mov\u201d has no video, so it can't become WebM. Pick an audio format instead.");
  // The target is looked at before the streams, the streams before the clip range.
  ConvertRequest bad = request("avi");
  // This request fails three checks at once, so the message shown reveals which check runs first.
  bad.clip_start = -1;
  EXPECT_EQ(check_convert(bad, sixty_seconds(false, false)).error(), "Unsupported output format.");
  bad.target = "wav";
  EXPECT_EQ(check_convert(bad, sixty_seconds(true, false)).error(),
            "\u201cclip.mov\u201d has no audio track.");
}

// Traced through the table: audio_kbps 31 and 513 are dropped while 32, 320 and 512 are kept, and
// height 1000 is dropped while 240 to 2160 are kept. mute survives for mp4 and webm but is cleared
// for mp3 and gif.
TEST(CheckConvert, Normalisation) {
  struct Case {
    const char* target;
    std::optional<uint32_t> height, kbps;
    bool mute;
    std::optional<uint32_t> stored_height, stored_kbps;
    bool stored_mute;
  } cases[] = {
      {"mp4", 1000, 31, true, {}, {}, true},    {"mp4", 1080, 32, false, 1080, 32, false},
      {"webm", 240, 512, true, 240, 512, true}, {"mkv", 2160, 513, false, 2160, {}, false},
      {"mp3", 720, 320, true, 720, 320, false}, {"gif", 480, {}, true, 480, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ConvertRequest r = request(c.target);
    r.max_height = c.height;
    r.audio_kbps = c.kbps;
    r.mute = c.mute;
    // hevc is requested in every row to show it is cleared whatever the target.
    r.hevc = true;
    auto checked = check_convert(r, sixty_seconds());
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_EQ(checked->normalised.max_height, c.stored_height);
    EXPECT_EQ(checked->normalised.audio_kbps, c.stored_kbps);
    EXPECT_EQ(checked->normalised.mute, c.stored_mute);
    EXPECT_FALSE(checked->normalised.hevc);
  }
}

// The reserved set outlives each call, so the second identical call gets clip (1).mp4 although
// nothing was written.
TEST(ConvertOutputPath, CountersReservedAndInputExcluded) {
  TempDir dir;
  const MediaTarget& mp4 = *find_media_target("mp4");
  const std::string clip = (dir / "clip.mov").string();
  write_file(clip, "x");
  ReservedPaths reserved;
  EXPECT_EQ(convert_output_path(std::nullopt, clip, mp4, reserved), dir / "clip.mp4");
  EXPECT_EQ(convert_output_path(std::nullopt, clip, mp4, reserved), dir / "clip (1).mp4");

  // The input itself is never the output, even once it is gone from the disk.
  const std::string a = (dir / "a.mp4").string();
  // No a.mp4 exists on disk, but the output name would equal the input, so counting starts at (1).
  EXPECT_EQ(convert_output_path(std::nullopt, a, mp4, reserved), dir / "a (1).mp4");
  // A dangling link at b.mp4 still makes that name taken.
  fs::create_symlink(dir / "nowhere", dir / "b.mp4");
  EXPECT_EQ(convert_output_path(std::nullopt, (dir / "b.mov").string(), mp4, reserved),
            dir / "b (1).mp4");

  TempDir out;
  // A given folder replaces the input's own folder.
  EXPECT_EQ(convert_output_path(out.path().string(), clip, mp4, reserved), out / "clip.mp4");
  // A name that is only an extension is kept whole and .mp4 is appended.
  EXPECT_EQ(convert_output_path(std::nullopt, (dir / ".mov").string(), mp4, reserved),
            dir / ".mov.mp4");
  // A relative input gives a relative output, and the leading dash stays part of the name.
  EXPECT_EQ(convert_output_path(std::nullopt, "-x.mov", mp4, reserved), fs::path("-x.mp4"));
}

// clip_start 0 is normalised away, so the stored request holds null and ffmpeg gets no -ss. mute
// is cleared for the mp3 target.
TEST(ConvertJobSpec, CarriesTheNormalisedRequest) {
  ConvertRequest r = request("mp3");
  r.mute = true;
  r.clip_start = 0;
  auto checked = check_convert(r, sixty_seconds());
  ASSERT_TRUE(checked.ok());
  JobSpec spec = convert_job_spec(*checked, sixty_seconds(), "/out/clip.mp3");
  EXPECT_EQ(spec.input, "/m/clip.mov");
  EXPECT_EQ(spec.name, "clip.mov");
  EXPECT_EQ(spec.target, "mp3");
  EXPECT_EQ(spec.expected_seconds, 60);
  EXPECT_EQ(spec.outputs.paths, std::vector<fs::path>{"/out/clip.mp3"});
  EXPECT_EQ(spec.request["mute"], false);
  EXPECT_EQ(spec.request["clipStart"], nullptr);
  const auto& work = std::get<FfmpegWork>(spec.work);
  const auto& args = work.args;
  // ffmpeg writes into the file the job creates for it, by descriptor, never by name.
  EXPECT_EQ(work.output, fs::path("/out/clip.mp3"));
  // The last three arguments name the format explicitly and write to descriptor 3 through
  // /proc/self/fd.
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
            (std::vector<std::string>{"-f", "mp3", "/proc/self/fd/3"}));
  EXPECT_EQ(std::count(args.begin(), args.end(), "-ss"), 0);
}

TEST(OutputFolder, OnlyExistingFolders) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_TRUE(is_existing_folder(dir.path().string()));
  EXPECT_FALSE(is_existing_folder((dir / "file").string()));
  EXPECT_FALSE(is_existing_folder((dir / "none").string()));
  // A path with an embedded NUL is refused rather than read up to the NUL.
  EXPECT_FALSE(is_existing_folder(dir.path().string() + std::string("\0/x", 3)));
}

}  // namespace
}  // namespace tarvolin

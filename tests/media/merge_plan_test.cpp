/*
 * Checks the planning of a merge job: the canvas taken from the first input, the checks that
 * refuse a merge with a message, the FFmpeg filter graph and arguments, the job spec, and the
 * output path. clip builds a MediaInfo that has 1920x1080 at 29.97 fps when it has video, and
 * merge builds a request naming count inputs /m/0.mp4, /m/1.mp4 and so on. The later tests pass a
 * request through normalise_merge before merge_args or merge_job_spec, as a caller would.
 */
#include "media/merge_plan.h"

#include <gtest/gtest.h>

#include "naming/reserved_paths.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::TempDir;
using testing::write_file;

MediaInfo clip(const char* name, bool video, bool audio, std::optional<double> duration = 10) {
  MediaInfo info;
  info.path = std::string("/m/") + name;
  info.name = name;
  info.has_video = video;
  info.has_audio = audio;
  // Ten seconds by default, so two clips give a known total of 20.
  info.duration = duration;
  if (video) {
    info.width = 1920;
    info.height = 1080;
    info.fps = 30000.0 / 1001;
  }
  return info;
}

MergeRequest merge(const char* target, size_t count, bool mute = false) {
  MergeRequest r;
  for (size_t i = 0; i < count; ++i) r.inputs.push_back("/m/" + std::to_string(i) + ".mp4");
  r.target = target;
  r.mute = mute;
  return r;
}

// The shorter side is limited to max_height with the aspect kept, and is never enlarged. 1080x1920
// at 480 gives a width of 480 and a height of 1920*480/1080 = 853.3, made even as 854. Odd sides
// are rounded up to even, except at the 32-bit top, where they go down. Missing values give
// 1280x720 at 30. The rate is held between 10 and 60, and a zero side becomes 2.
TEST(MergeCanvas, FromTheFirstInput) {
  struct Case {
    std::optional<uint32_t> width, height;
    std::optional<double> fps;
    std::optional<uint32_t> max_height;
    MergeCanvas canvas;
  } cases[] = {
      {1920, 1080, 30000.0 / 1001, 720, {1280, 720, 30000.0 / 1001}},
      {1080, 1920, 25, 480, {480, 854, 25}},
      {1921, 1081, 25, {}, {1922, 1082, 25}},
      {{}, {}, {}, {}, {1280, 720, 30}},
      {320, 180, 120, 720, {320, 180, 60}},
      {320, 180, 5, 2160, {320, 180, 10}},
      {1, 0, 24, {}, {2, 2, 24}},
      {4294967295u, 4294967295u, 24, {}, {4294967294u, 4294967294u, 24}},
  };
  for (const Case& c : cases) {
    MediaInfo first;
    first.width = c.width;
    first.height = c.height;
    first.fps = c.fps;
    MergeCanvas canvas = merge_canvas(first, c.max_height);
    EXPECT_EQ(canvas.width, c.canvas.width);
    EXPECT_EQ(canvas.height, c.canvas.height);
    EXPECT_DOUBLE_EQ(canvas.fps, c.canvas.fps);
  }
  MediaInfo first = clip("a.mp4", true, true);
  // format_seconds writes 30000/1001 as "29.97", the text that goes into the fps filter below.
  EXPECT_EQ(format_seconds(merge_canvas(first, 720).fps), "29.97");
}

// The checks run in a fixed order: a known target, not GIF, and at least two inputs. Then, per
// input in order: audio for an audio target, video for a video target, and a readable length. On
// success the target itself is returned.
TEST(CheckMerge, MessagesInOrder) {
  std::vector<MediaInfo> two = {clip("a.mp4", true, true), clip("b.mp4", true, true)};
  EXPECT_EQ(check_merge(merge("avi", 1), {two[0]}).error(), "Unsupported output format.");
  EXPECT_EQ(check_merge(merge("gif", 1), {two[0]}).error(),
            "GIF isn't available for merging. Pick a video or audio format.");
  EXPECT_EQ(check_merge(merge("mp4", 1), {two[0]}).error(), "Add at least two files to merge.");
  EXPECT_EQ(check_merge(merge("mp4", 0), {}).error(), "Add at least two files to merge.");

  std::vector<MediaInfo> silent_video = {clip("a.mp4", true, true), clip("b.mp4", true, false)};
  EXPECT_EQ(check_merge(merge("mp3", 2), silent_video).error(),
            "\u201cb.mp4\u201d has no audio track.");
  std::vector<MediaInfo> song = {clip("a.mp4", true, true), clip("s.mp3", false, true)};
  EXPECT_EQ(check_merge(merge("webm", 2), song).error(),
            "\u201cs.mp3\u201d has no video. To merge into WebM, every file needs video.");

  std::vector<MediaInfo> no_length = {clip("a.mp4", true, true), clip("b.mp4", true, false, {})};
  EXPECT_EQ(check_merge(merge("mp4", 2), no_length).error(),
            "Tarvolin can't read the length of \u201cb.mp4\u201d. Turn on \u201cRemove audio\u201d "
            "to merge it.");
  // With mute no silence has to be made, so a missing length no longer blocks the merge.
  EXPECT_TRUE(check_merge(merge("mp4", 2, true), no_length).ok());
  // The video check of an input comes before its length check.
  std::vector<MediaInfo> neither = {clip("a.mp4", true, true), clip("c.wav", false, false, {})};
  EXPECT_EQ(check_merge(merge("mp4", 2), neither).error(),
            "\u201cc.wav\u201d has no video. To merge into MP4, every file needs video.");
  EXPECT_EQ(*check_merge(merge("m4a", 2), two), find_media_target("m4a"));
}

// Each video input is fitted to the canvas, padded to its centre, and given square pixels, the
// canvas rate and yuv420p. Each audio track becomes 48 kHz stereo float. An input without audio
// gets silence trimmed to its own length (12.5 s here), so the streams stay in step. concat takes
// the video and audio labels in pairs, per input.
TEST(MergeFilterGraph, SegmentsAndConcat) {
  const std::string video0 =
      "[0:v:0]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,"
      "setsar=1,fps=29.97,format=yuv420p[v0]";
  const std::string video1 =
      "[1:v:0]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,"
      "setsar=1,fps=29.97,format=yuv420p[v1]";
  const std::string chain = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";
  std::vector<MediaInfo> infos = {clip("a.mp4", true, true), clip("b.mp4", true, false, 12.5)};
  MergeCanvas canvas = merge_canvas(infos[0], 720);
  const MediaTarget& mp4 = *find_media_target("mp4");

  EXPECT_EQ(merge_filter_graph(infos, mp4, false, canvas),
            video0 + ";[0:a:0]" + chain + "[a0];" + video1 +
                ";anullsrc=r=48000:cl=stereo,atrim=duration=12.5," + chain +
                "[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]");
  EXPECT_EQ(merge_filter_graph(infos, mp4, true, canvas),
            video0 + ";" + video1 + ";[v0][v1]concat=n=2:v=1:a=0[v]");

  std::vector<MediaInfo> songs = {clip("a.mp3", false, true), clip("b.mp3", false, true)};
  // An audio target has no video chains at all, so the canvas passed can be empty.
  EXPECT_EQ(merge_filter_graph(songs, *find_media_target("mp3"), false, {}),
            "[0:a:0]" + chain + "[a0];[1:a:0]" + chain + "[a1];[a0][a1]concat=n=2:v=0:a=1[a]");
}

// Joins with single spaces only so the result can be matched as text; arguments that contain
// spaces can't be told apart here.
std::string joined(const ArgList& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

TEST(MergeArgs, MapsAndEncoders) {
  std::vector<MediaInfo> infos = {clip("a.mp4", true, true), clip("b.mp4", true, false)};
  const MediaTarget& mp4 = *find_media_target("mp4");
  // The muted request keeps its mute for MP4, which adds -an after the video encoder settings.
  MergeRequest muted = normalise_merge(merge("mp4", 2, true), mp4);
  std::string args = joined(merge_args(muted, infos, mp4, "/o/a merged.mp4"));
  EXPECT_TRUE(
      args.starts_with("-hide_banner -nostdin -y -loglevel error -nostats -progress pipe:1 "
                       "-i /m/0.mp4 -i /m/1.mp4 -filter_complex "))
      << args;
  // The absolute output path is passed as given, while the relative "o.mp3" below gets a "file:"
  // prefix.
  EXPECT_TRUE(
      args.ends_with("[v0][v1]concat=n=2:v=1:a=0[v] -map [v] -c:v libx264 -preset medium "
                     "-crf 23 -pix_fmt yuv420p -movflags +faststart -an -f mp4 /o/a merged.mp4"))
      << args;

  std::vector<MediaInfo> songs = {clip("a.mp3", false, true), clip("b.mp3", false, true)};
  const MediaTarget& mp3 = *find_media_target("mp3");
  MergeRequest audio = normalise_merge(merge("mp3", 2, true), mp3);
  // For an MP3 target, normalise_merge clears mute, since the output has nothing but audio.
  EXPECT_FALSE(audio.mute);
  EXPECT_TRUE(joined(merge_args(audio, songs, mp3, "o.mp3"))
                  .ends_with("concat=n=2:v=0:a=1[a] -map [a] -c:a libmp3lame -q:a 2 -f mp3 "
                             "file:o.mp3"));
}

TEST(MergeJobSpec, NameLengthAndStoredRequest) {
  std::vector<MediaInfo> infos = {clip("a.mp4", true, true, 10), clip("b.mp4", true, true, 20)};
  const MediaTarget& mp4 = *find_media_target("mp4");
  MergeRequest r = merge("mp4", 2);
  r.max_height = 1000;
  r.hevc = true;
  // Normalising drops hevc for this MP4 request, and drops the height 1000 because it is not an
  // allowed choice, as the stored request shows.
  MergeRequest n = normalise_merge(r, mp4);
  JobSpec spec = merge_job_spec(n, infos, mp4, "/m/0 merged.mp4");
  // The name is the first input's name plus the count of the other inputs; the expected length is
  // the sum of the input lengths, 10 + 20 = 30.
  EXPECT_EQ(spec.name, "a.mp4 + 1 more (merged)");
  EXPECT_EQ(spec.expected_seconds, 30);
  EXPECT_EQ(spec.input, "/m/0.mp4");
  EXPECT_EQ(spec.request.dump(),
            R"({"audioKbps":null,"hevc":false,"inputs":["/m/0.mp4","/m/1.mp4"],"maxHeight":null,)"
            R"("mute":false,"quality":"balanced","target":"mp4"})");
  // The canvas is not scaled by a height outside the allowed set.
  EXPECT_NE(joined(std::get<FfmpegWork>(spec.work).args).find("scale=1920:1080"),
            std::string::npos);

  // When any input's length is unknown, the whole expected length is unknown.
  infos[1].duration.reset();
  EXPECT_EQ(merge_job_spec(n, infos, mp4, "/m/x.mp4").expected_seconds, std::nullopt);
}

TEST(MergeOutputPath, StemMergedThenCounter) {
  TempDir dir;
  const MediaTarget& mp4 = *find_media_target("mp4");
  const std::string a = (dir / "a.mp4").string();
  auto merge_output_path = [&](const std::optional<std::string>& output_dir,
                               const std::string& first, const MediaTarget& target) {
    ReservedPaths reserved;
    // Each call gets a fresh ReservedPaths, so only the files on disk make the counter go up.
    return tarvolin::merge_output_path(output_dir, first, target, reserved);
  };
  // With no output folder, the name goes beside the first input as its stem plus " merged".
  EXPECT_EQ(merge_output_path(std::nullopt, a, mp4), dir / "a merged.mp4");
  write_file(dir / "a merged.mp4", "x");
  EXPECT_EQ(merge_output_path(std::nullopt, a, mp4), dir / "a merged (1).mp4");
  // A dangling symlink still occupies the name, so the counter moves on to (2).
  std::filesystem::create_symlink(dir / "nowhere", dir / "a merged (1).mp4");
  EXPECT_EQ(merge_output_path(std::nullopt, a, mp4), dir / "a merged (2).mp4");
  TempDir out;
  // An output folder, when given, replaces the first input's folder.
  EXPECT_EQ(merge_output_path(out.path().string(), a, mp4), out / "a merged.mp4");
  EXPECT_EQ(merge_output_path(std::nullopt, (dir / "x" / "..").string(), mp4),
            dir / "x" / "merged merged.mp4");
}

}  // namespace
}  // namespace tarvolin

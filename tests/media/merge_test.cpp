#include "media/merge.h"

#include <gtest/gtest.h>

#include "media/media_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

MergeRequest merge(std::vector<fs::path> inputs, const char* target, bool mute = false) {
  MergeRequest r;
  for (const auto& p : inputs) r.inputs.push_back(p.string());
  r.target = target;
  r.mute = mute;
  return r;
}

class Merge : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 4}});
  }
  AppResult<nlohmann::ordered_json> start(const MergeRequest& request) {
    return backend.run(start_merge(backend.app(), request));
  }
  // Merges, which must be accepted, and waits for the job; its done payload.
  json merged(const MergeRequest& request) {
    auto id = start(request);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().display());
    return id.ok() ? backend.wait_done(id->get<std::string>()) : json();
  }
  // Whether ffmpeg decodes the whole file without an error.
  static bool plays_through(const fs::path& file) {
    auto out =
        run_tool("ffmpeg", {"-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"});
    return out.has_value();
  }

  Backend backend;
  TempDir out;
};

// Two sizes and frame rates, the second without sound: the canvas of the first, silence for the
// second, and the whole length.
TEST_F(Merge, VideoOfTwoShapesOneSilent) {
  const MediaFixtures& f = media_fixtures();
  json done = merged(merge({f.with_audio, f.silent}, "mp4"));
  ASSERT_EQ(done["status"], "done") << done.dump();
  const fs::path output = out / "with audio merged.mp4";
  EXPECT_EQ(done["output"], output.string());
  auto probed = ffprobe_output(output);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->width, 160);
  EXPECT_EQ(probed->height, 90);
  EXPECT_NEAR(probed->fps, 25, 0.01);
  EXPECT_EQ(probed->audio_codec, "aac");
  EXPECT_NEAR(probed->duration, 4, 0.2);
  EXPECT_TRUE(plays_through(output));

  json added = backend.added(done["id"]);
  EXPECT_EQ(added["name"], "with audio.mp4 + 1 more (merged)");
  EXPECT_EQ(added["input"], f.with_audio.string());
  EXPECT_EQ(added["target"], "mp4");

  // The stored request merges again into the next free name.
  auto again = read_merge_request(added["request"]);
  ASSERT_TRUE(again.ok()) << again.error();
  json second = merged(*again);
  EXPECT_EQ(second["output"], (out / "with audio merged (1).mp4").string());
  EXPECT_EQ(backend.added(second["id"])["request"], added["request"]);
}

TEST_F(Merge, MutedVideoAndAudioOnly) {
  const MediaFixtures& f = media_fixtures();
  MergeRequest muted = merge({f.silent, f.with_audio}, "webm", true);
  muted.max_height = 240;
  json video = merged(muted);
  ASSERT_EQ(video["status"], "done") << video.dump();
  auto silent = ffprobe_output(out / "silent merged.webm");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->video_codec, "vp9");
  EXPECT_EQ(silent->audio_codec, std::nullopt);
  EXPECT_EQ(silent->width, 320);  // 240 would enlarge the 180-high first input

  json audio = merged(merge({f.cover_mp3, f.with_audio}, "mp3", true));
  ASSERT_EQ(audio["status"], "done") << audio.dump();
  auto song = ffprobe_output(out / "cover merged.mp3");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->audio_codec, "mp3");
  EXPECT_EQ(song->video_codec, std::nullopt);
  EXPECT_NEAR(song->duration, 4, 0.2);
  EXPECT_EQ(backend.added(audio["id"])["request"]["mute"], false);
}

TEST_F(Merge, FailedChecksInOrder) {
  const MediaFixtures& f = media_fixtures();
  const fs::path gone = f.dir / "gone.mp4";
  struct Case {
    MergeRequest request;
    std::string message;
  } cases[] = {
      // Too many files: refused before anything is probed.
      {merge(std::vector<fs::path>(201, gone), "nope"), "You can merge up to 200 files at once."},
      // 200 are allowed: they pass that check and reach the probe.
      {merge(std::vector<fs::path>(200, gone), "nope"), "gone.mp4: The file was moved or deleted."},
      // A file that cannot be probed is named before the target is looked at.
      {merge({f.with_audio, gone}, "nope"), "gone.mp4: The file was moved or deleted."},
      {merge({f.photo, f.with_audio}, "mp4"), "photo.jpg: This file isn't a supported media file."},
      {merge({f.with_audio, f.with_audio}, "avi"), "Unsupported output format."},
      {merge({f.with_audio}, "gif"),
       "GIF isn't available for merging. Pick a video or audio format."},
      {merge({f.with_audio}, "mp4"), "Add at least two files to merge."},
      {merge({}, "mp4"), "Add at least two files to merge."},
      {merge({f.with_audio, f.silent}, "flac"), "\u201csilent.mp4\u201d has no audio track."},
      {merge({f.with_audio, f.cover_mp3}, "mkv"),
       "\u201ccover.mp3\u201d has no video. To merge into MKV, every file needs video."},
  };
  for (const Case& c : cases) {
    auto result = start(c.request);
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error().display(), c.message);
  }
  EXPECT_TRUE(backend.shell.events_named(kEventAdded).empty());

  backend.save_settings({{"outputDir", (out / "nowhere").string()}});
  EXPECT_EQ(start(merge({gone, gone}, "mp4")).error().display(),
            "The output folder doesn't exist. Choose another one in Settings.");
}

}  // namespace
}  // namespace tarvolin

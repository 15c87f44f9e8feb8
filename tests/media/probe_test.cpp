/*
 * Runs probe_media and probe_files against the shared media fixtures, awaiting each call through
 * run_sync, and checks the fields read from real files, the exact message for each unusable input,
 * a probe tool that cannot be started, file names that look like ffmpeg options or protocols, and
 * what probe_files returns: its order, its key order, its cap and whether its probes overlap.
 * Every call gets an AppState whose exe_dir says where the tools are looked for first.
 */
#include "media/probe.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "media/media_helpers.h"
#include "support/run_sync.h"

namespace tarvolin {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A state whose tools are found on PATH, unless `exe_dir` holds them.
AppState state_with(fs::path exe_dir = "/nonexistent-tools") {
  AppState state;
  state.exe_dir = std::move(exe_dir);
  return state;
}

// The default state points exe_dir at a folder that does not exist, so each test that does not
// pass its own state uses the tools on PATH.
Result<MediaInfo, std::string> probe(const std::string& path,
                                     const AppState& state = state_with()) {
  return run_sync(probe_media(state, path));
}

TEST(ProbeMedia, ReadsRealFiles) {
  const MediaFixtures& f = media_fixtures();
  auto av = probe(f.with_audio.string());
  ASSERT_TRUE(av.ok()) << av.error();
  EXPECT_EQ(av->name, "with audio.mp4");
  EXPECT_TRUE(av->has_video);
  EXPECT_TRUE(av->has_audio);
  EXPECT_EQ(av->width, 160u);
  EXPECT_EQ(av->height, 90u);
  EXPECT_EQ(av->fps, 25);
  EXPECT_EQ(av->video_codec, "h264");
  EXPECT_EQ(av->audio_codec, "aac");
  EXPECT_NEAR(av->duration.value_or(0), 2, 0.1);
  EXPECT_EQ(av->size_bytes, fs::file_size(f.with_audio));
  EXPECT_NE(av->format_name.value_or("").find("mp4"), std::string::npos);

  // The rotated fixture is expected as 90 wide and 160 high, the swap of the plain fixture's 160 ×
  // 90.
  auto rotated = probe(f.rotated.string());
  ASSERT_TRUE(rotated.ok()) << rotated.error();
  EXPECT_EQ(rotated->width, 90u);
  EXPECT_EQ(rotated->height, 160u);

  // An audio-only file leaves the video fields empty (nullopt), not zero.
  auto mp3 = probe(f.cover_mp3.string());
  ASSERT_TRUE(mp3.ok()) << mp3.error();
  EXPECT_FALSE(mp3->has_video);
  EXPECT_TRUE(mp3->has_audio);
  EXPECT_EQ(mp3->width, std::nullopt);
  EXPECT_EQ(mp3->video_codec, std::nullopt);

  // An animated GIF counts as video, with the codec name gif.
  auto gif = probe(f.gif.string());
  ASSERT_TRUE(gif.ok()) << gif.error();
  EXPECT_TRUE(gif->has_video);
  EXPECT_EQ(gif->video_codec, "gif");
}

TEST(ProbeMedia, UnusableFilesGiveTheirMessage) {
  const MediaFixtures& f = media_fixtures();
  // Truncated and text files share this literal text; the photo and the missing cases use the
  // library's message constants instead.
  const std::string damaged = "This file is damaged or isn't a supported media file.";
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {f.photo.string(), kNotMediaMessage},
      {f.truncated.string(), damaged},
      {f.text.string(), damaged},
      {f.dir.string(), kFileMissingMessage},
      {(f.dir / "missing.mp4").string(), kFileMissingMessage},
      {"", kFileMissingMessage},
      // A NUL byte would cut the path short at the system: it names no file.
      {f.with_audio.string() + std::string("\0.txt", 5), kFileMissingMessage},
  };
  // Messages are compared exactly, and the path is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(probe(c.path).error(), c.message) << c.path;
}

TEST(ProbeMedia, MissingToolIsReported) {
  TempDir tools;
  write_script(tools / "ffprobe", "exit 0");
  // Only the owner's read bit remains, so the script exists but cannot be executed, and the start
  // failure must surface with the fixed prefix.
  fs::permissions(tools / "ffprobe", fs::perms::owner_read);  // there, but not runnable
  auto result = probe(media_fixtures().with_audio.string(), state_with(tools.path()));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Cannot start the media engine: ")) << result.error();
}

// Names that ffmpeg could read as options or protocols reach it as plain files.
TEST(ProbeMedia, AwkwardNamesAreFiles) {
  const MediaFixtures& f = media_fixtures();
  TempDir dir;
  const char* names[] = {
      "-i.mp4", "a:b.mp4", "concat:x.mp4|y.mp4", "file:z.mp4", "it's \"q\" é ü.mp4", "pipe:0", "-"};
  // Each awkward name becomes a real copy of the 160 × 90 fixture.
  for (const char* name : names) fs::copy_file(f.with_audio, dir / name);
  // Relative names such as "-" and "pipe:0" resolve inside the temporary folder while this guard
  // lives.
  CurrentFolder inside(dir.path());
  std::vector<std::string> paths(std::begin(names), std::end(names));
  // An absolute path with a colon and a "./"-prefixed dash name are checked as well.
  paths.push_back((dir / "a:b.mp4").string());
  paths.push_back("./-i.mp4");
  for (const std::string& path : paths) {
    auto info = probe(path);
    ASSERT_TRUE(info.ok()) << path << ": " << info.error();
    // The path comes back exactly as given, and name is its last component.
    EXPECT_EQ(info->path, path);
    EXPECT_EQ(info->name, fs::path(path).filename().string());
    EXPECT_EQ(info->width, 160u) << path;
  }
}

TEST(ProbeFiles, EntriesInOrderAndFailuresInPlace) {
  const MediaFixtures& f = media_fixtures();
  AppState state = state_with();
  std::vector<std::string> paths = {f.cover_mp3.string(), (f.dir / "gone.mp4").string(),
                                    f.gif.string()};
  auto reply = run_sync(probe_files(state, paths));
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0]["path"], paths[0]);
  EXPECT_EQ(reply[0]["info"]["hasAudio"], true);
  EXPECT_EQ(reply[0]["error"], nullptr);
  // Comparing dumps fixes the key order path, info, error and requires info to be null for a
  // missing file.
  EXPECT_EQ(reply[1].dump(),
            nlohmann::ordered_json(
                {{"path", paths[1]}, {"info", nullptr}, {"error", kFileMissingMessage}})
                .dump());
  EXPECT_EQ(reply[2]["info"]["videoCodec"], "gif");
  // The info object's keys must come out in this order.
  auto first_keys = std::vector<std::string>{};
  for (auto& [key, value] : reply[0]["info"].items()) first_keys.push_back(key);
  EXPECT_EQ(first_keys, (std::vector<std::string>{"path", "name", "sizeBytes", "duration",
                                                  "hasVideo", "hasAudio", "width", "height", "fps",
                                                  "videoCodec", "audioCodec", "formatName"}));

  EXPECT_TRUE(run_sync(probe_files(state, {})).empty());
  // 501 paths yield 500 entries, so the reply is cut at 500.
  std::vector<std::string> many(501, (f.dir / "gone.mp4").string());
  EXPECT_EQ(run_sync(probe_files(state, many)).size(), 500u);
}

// One call never runs two ffprobe children at once.
TEST(ProbeFiles, OneProbeAtATime) {
  TempDir tools;
  const fs::path lock = tools / "running";
  const fs::path overlap = tools / "overlap";
  // mkdir is atomic: if another copy of the script already holds the lock folder, this one marks
  // the overlap file. The 0.05 s sleep widens the window in which two copies would meet, and the
  // script then hands over to the real ffprobe on PATH.
  write_script(tools / "ffprobe", "mkdir '" + lock.string() + "' 2>/dev/null || touch '" +
                                      overlap.string() + "'\nsleep 0.05\nrmdir '" + lock.string() +
                                      "'\nexec ffprobe \"$@\"");
  AppState state = state_with(tools.path());
  std::vector<std::string> paths(4, media_fixtures().with_audio.string());
  auto reply = run_sync(probe_files(state, paths));
  ASSERT_EQ(reply.size(), 4u);
  for (const auto& entry : reply) EXPECT_EQ(entry["error"], nullptr) << entry.dump();
  // No overlap file means no two probe children ever ran at the same time.
  EXPECT_FALSE(fs::exists(overlap));
}

}  // namespace
}  // namespace tarvolin

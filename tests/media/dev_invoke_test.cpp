// The media commands end to end through the developer tool: the real dispatcher, queue, runner
// and ffmpeg, seen as the lines the tool prints.
#include <gtest/gtest.h>

#include <map>

#include "media/media_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

// Regroups the tool's printed lines by kind: replies are keyed by command name, so a command
// invoked twice keeps only its last line, while done payloads keep their arrival order.
struct Invocation {
  int exit_code = -1;
  std::map<std::string, json> replies;  // command -> {"reply":…} or {"error":…}
  std::vector<json> done;               // "job://done" payloads in order
};

std::optional<Invocation> invoke(const std::vector<std::string>& args) {
  auto run = run_dev_invoke(args);
  if (!run) return std::nullopt;
  Invocation result;
  result.exit_code = run->exit_code;
  for (const json& j : run->lines) {
    if (j.contains("command")) result.replies[j["command"]] = j;
    if (j.value("event", "") == "job://done") result.done.push_back(j["payload"]);
  }
  return result;
}

TEST(DevInvoke, ProbeConvertAndMerge) {
  ASSERT_TRUE(fs::exists(fs::path(TARVOLIN_BINARY_DIR) / "tarvolin-dev"))
      << "tarvolin-dev is not built";
  const MediaFixtures& f = media_fixtures();
  TempDir data, out;
  const json settings = {{"settings", {{"outputDir", out.path().string()}}}};
  const json probe = {{"paths", {f.with_audio.string(), f.text.string()}}};
  // The second request is in positional form. The duration check below expects about 2 s from the
  // 13-second fixture, which is the span between its trailing 1 and 3.
  const json convert = {{"requests",
                         {{{"input", f.with_audio.string()}, {"target", "gif"}},
                          {f.thirteen.string(), "ogg", "small", nullptr, false, nullptr, 1, 3}}}};
  const json merge = {
      {"request", {{"inputs", {f.with_audio.string(), f.silent.string()}}, {"target", "mkv"}}}};
  // The commands run in argument order in one process. save_settings comes first so the outputDir
  // it stores applies to the jobs started after it.
  auto run =
      invoke({"--data-dir", data.path().string(), "save_settings", settings.dump(), "probe_files",
              probe.dump(), "start_convert", convert.dump(), "start_merge", merge.dump()});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0);

  // probe_files answers with one entry per path, in order. The text file gets its own error entry
  // instead of failing the whole call.
  const json probed = run->replies["probe_files"]["reply"];
  ASSERT_EQ(probed.size(), 2u);
  EXPECT_EQ(probed[0]["info"]["width"], 160);
  EXPECT_EQ(probed[1]["error"], "This file is damaged or isn't a supported media file.");
  EXPECT_EQ(run->replies["start_convert"]["reply"].size(), 2u);
  EXPECT_TRUE(run->replies["start_merge"]["reply"].is_string());

  // Three done events are expected: two conversions and one merge. Output names come from the
  // input's name, and the merge adds " merged", so "with audio.mp4" gives "with audio.gif" and
  // "with audio merged.mkv".
  ASSERT_EQ(run->done.size(), 3u);
  for (const json& done : run->done) EXPECT_EQ(done["status"], "done") << done.dump();
  auto gif = ffprobe_output(out / "with audio.gif");
  auto ogg = ffprobe_output(out / "thirteen.ogg");
  auto mkv = ffprobe_output(out / "with audio merged.mkv");
  ASSERT_TRUE(gif && ogg && mkv);
  EXPECT_EQ(gif->video_codec, "gif");
  EXPECT_EQ(ogg->audio_codec, "vorbis");
  EXPECT_NEAR(ogg->duration, 2, 0.1);
  EXPECT_EQ(mkv->video_codec, "h264");
  EXPECT_EQ(mkv->audio_codec, "aac");
}

TEST(DevInvoke, RefusedCallsPrintTheirMessage) {
  ASSERT_TRUE(fs::exists(fs::path(TARVOLIN_BINARY_DIR) / "tarvolin-dev"))
      << "tarvolin-dev is not built";
  const MediaFixtures& f = media_fixtures();
  const json merge = {{"request", {{"inputs", {f.gif.string()}}, {"target", "mp4"}}}};
  // A one-element positional convert request fails to read, and the refused merge has only one
  // input. Either refusal sets exit code 1.
  auto run = invoke({"start_merge", merge.dump(), "start_convert", R"({"requests":[["/a"]]})"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 1);
  EXPECT_EQ(run->replies["start_merge"]["error"], "Add at least two files to merge.");
  EXPECT_EQ(run->replies["start_convert"]["error"],
            "invalid args `requests` for command `start_convert`: invalid length 1, expected "
            "struct ConvertRequest with 9 elements");
  // Neither refused call may start a job, so no done event appears.
  EXPECT_TRUE(run->done.empty());
}

}  // namespace
}  // namespace tarvolin

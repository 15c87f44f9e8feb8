/*
 * Pins the exact ffmpeg argument lists built by the args module: per-target audio and video
 * encoder options across qualities and bit rates, the text form of seconds, the scale and GIF
 * filter graphs, how paths are prefixed so they are not read as options or protocols, and the full
 * command line of a conversion. Every case compares one space-joined string, so the order of
 * options is checked as well as their content.
 */
#include "media/ffmpeg_args.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Puts single spaces between elements and quotes nothing, so an argument containing a space cannot
// be told apart; the result is only for comparison.
std::string joined(const ArgList& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// A kbps value replaces the mp3 quality scale (320 gives -b:a 320k), but ogg ignores it (Balanced
// with 320 still gives -q:a 5). flac and wav take neither quality nor kbps. m4a picks a bit rate
// by quality unless kbps is given.
TEST(FfmpegArgs, AudioEncoders) {
  struct Case {
    const char* target;
    Quality quality;
    std::optional<uint32_t> kbps;
    const char* args;
  } cases[] = {
      {"mp3", Quality::Small, {}, "-c:a libmp3lame -q:a 5"},
      {"mp3", Quality::High, {}, "-c:a libmp3lame -q:a 0"},
      {"mp3", Quality::Small, 320, "-c:a libmp3lame -b:a 320k"},
      {"ogg", Quality::Balanced, 320, "-c:a libvorbis -q:a 5"},
      {"ogg", Quality::High, {}, "-c:a libvorbis -q:a 8"},
      {"m4a", Quality::High, {}, "-c:a aac -b:a 256k"},
      {"m4a", Quality::Small, 64, "-c:a aac -b:a 64k"},
      {"opus", Quality::Small, {}, "-c:a libopus -b:a 96k"},
      {"flac", Quality::High, 320, "-c:a flac"},
      {"wav", Quality::Small, {}, "-c:a pcm_s16le"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(joined(audio_codec_args(c.target, c.quality, c.kbps)), c.args) << c.target;
}

// Muting swaps the audio options for -an. The crf follows quality: x264 uses Small 28, Balanced 23
// and High 18, and vp9 uses Balanced 36 and High 31. mp4 and mov add -movflags +faststart after
// the audio part, whether that part is -an or an encoder.
TEST(FfmpegArgs, VideoEncoders) {
  struct Case {
    const char* target;
    Quality quality;
    std::optional<uint32_t> kbps;
    bool mute;
    const char* args;
  } cases[] = {
      {"webm",
       Quality::Balanced,
       {},
       true,
       "-c:v libvpx-vp9 -crf 36 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 -an"},
      {"webm", Quality::High, 256, false,
       "-c:v libvpx-vp9 -crf 31 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 -c:a libopus -b:a "
       "256k"},
      {"mkv",
       Quality::High,
       {},
       false,
       "-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k"},
      {"mkv", Quality::Small, {}, true, "-c:v libx264 -preset medium -crf 28 -pix_fmt yuv420p -an"},
      {"mp4",
       Quality::Balanced,
       {},
       true,
       "-c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -movflags +faststart -an"},
      {"mov", Quality::Balanced, 96, false,
       "-c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a aac -b:a 96k -movflags "
       "+faststart"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(joined(video_codec_args(c.target, c.quality, c.kbps, c.mute)), c.args) << c.target;
}

// Rounds to at most three decimals and drops trailing zeros, never using an exponent. 0.1234 gives
// "0.123", 59.9996 rounds up to "60", 0.0004 gives "0", and 30000/1001 = 29.97003 gives "29.97".
TEST(FfmpegArgs, FormatSeconds) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{12.5, "12.5"},    {10, "10"},          {0, "0"},
               {0.1234, "0.123"}, {59.9996, "60"},     {7.5, "7.5"},
               {0.0004, "0"},     {1e9, "1000000000"}, {30000.0 / 1001, "29.97"}};
  for (const Case& c : cases) EXPECT_EQ(format_seconds(c.seconds), c.text) << c.seconds;
}

// The limit applies to the shorter side. A landscape input keeps a height of min(ih,720) with
// width -2 (the aspect kept, rounded to an even number), and a portrait input does the reverse.
// For GIFs, Balanced means 12 fps and a 480 limit, High means 15 fps, and a given height replaces
// the 480.
TEST(FfmpegArgs, Filters) {
  EXPECT_EQ(scale_filter(720),
            "scale=w='if(gt(iw,ih),-2,min(iw,720))':h='if(gt(iw,ih),min(ih,720),-2)'");
  EXPECT_EQ(gif_filter_graph(Quality::Balanced, std::nullopt),
            "fps=12,scale=w='if(gt(iw,ih),-2,min(iw,480))':h='if(gt(iw,ih),min(ih,480),-2)',"
            "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer");
  EXPECT_TRUE(gif_filter_graph(Quality::High, 240)
                  .starts_with("fps=15,scale=w='if(gt(iw,ih),-2,min(iw,240))'"));
}

// Paths starting with '/' pass unchanged even when they contain ':' or '|'. Every other path,
// including a plain "clip.mov", gets a "file:" prefix, so a leading '-' or "concat:" is read as
// part of a file name.
TEST(FfmpegArgs, PathsNeverReadAsOptionsOrProtocols) {
  EXPECT_EQ(ffmpeg_path_arg("/a b/c.mp4"), "/a b/c.mp4");
  EXPECT_EQ(ffmpeg_path_arg("/x/concat:a|b.mp4"), "/x/concat:a|b.mp4");
  EXPECT_EQ(ffmpeg_path_arg("-x.mp4"), "file:-x.mp4");
  EXPECT_EQ(ffmpeg_path_arg("a:b.mp4"), "file:a:b.mp4");
  EXPECT_EQ(ffmpeg_path_arg("concat:a.mp4|b.mp4"), "file:concat:a.mp4|b.mp4");
  EXPECT_EQ(ffmpeg_path_arg("clip.mov"), "file:clip.mov");
}

// Fixed input and output paths, with the target looked up by id; an unknown id would leave the
// target null.
Conversion conversion(const char* target) {
  Conversion c;
  c.input = "/in/clip.mov";
  c.target = find_media_target(target);
  c.output = "/proc/self/fd/3";
  return c;
}

// The shared prefix is the nine options every conversion starts with. For the trimmed case, -ss
// comes before -i so ffmpeg seeks the input, and -t is the length end minus start: 12.5 − 5 = 7.5.
TEST(FfmpegArgs, ConversionLists) {
  const std::string base = "-hide_banner -nostdin -y -loglevel error -nostats -progress pipe:1 ";
  Conversion trimmed = conversion("mp4");
  trimmed.clip_start = 5;
  trimmed.clip_end = 12.5;
  trimmed.max_height = 720;
  EXPECT_EQ(joined(conversion_args(trimmed)),
            base + "-ss 5 -i /in/clip.mov -t 7.5 -map_metadata 0 -map 0:v:0 -map 0:a:0? -vf " +
                scale_filter(720) +
                " -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a aac -b:a 160k "
                "-movflags +faststart -f mp4 /proc/self/fd/3");

  // With only an end set there is no -ss, and -t equals clip_end. An audio target maps the first
  // audio stream without the optional '?' and adds -vn.
  Conversion end_only = conversion("mp3");
  end_only.clip_end = 30;
  end_only.quality = Quality::Small;
  EXPECT_EQ(joined(conversion_args(end_only)),
            base +
                "-i /in/clip.mov -t 30 -map_metadata 0 -map 0:a:0 -vn -c:a libmp3lame -q:a 5 "
                "-f mp3 /proc/self/fd/3");

  Conversion muted = conversion("mkv");
  muted.mute = true;
  EXPECT_EQ(joined(conversion_args(muted)),
            base +
                "-i /in/clip.mov -map_metadata 0 -map 0:v:0 -c:v libx264 -preset medium -crf 23 "
                "-pix_fmt yuv420p -an -f matroska /proc/self/fd/3");

  Conversion gif = conversion("gif");
  EXPECT_EQ(joined(conversion_args(gif)),
            base + "-i /in/clip.mov -map_metadata 0 -map 0:v:0 -an -vf " +
                gif_filter_graph(Quality::Balanced, std::nullopt) +
                " -loop 0 -f gif /proc/self/fd/3");

  // Index 9 is the input: nine prefix tokens, then -i, then the path, since no clip start adds
  // -ss. The output is last, with the -f format name just before it.
  Conversion relative = conversion("wav");
  relative.input = "-clip.mov";
  relative.output = "a:b.wav";
  ArgList args = conversion_args(relative);
  EXPECT_EQ(args[9], "file:-clip.mov");
  EXPECT_EQ(args.back(), "file:a:b.wav");
  EXPECT_EQ(args[args.size() - 2], "wav");
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks how ffprobe's JSON reply is read into MediaInfo and how MediaInfo is written back as
 * JSON. Each reply is built from small JSON pieces: probe_json wraps streams and a format, and
 * video_stream gives a 1920x1080 H.264 stream at 25/1 that each case overrides. probe_ok reads a
 * reply under a fixed path; when the reply is refused, it fails the test and returns an empty
 * MediaInfo. The cases pin which stream counts as the video, how rates, rotation, size and
 * duration are read, and that a malformed or truncated reply gives kNotMediaMessage instead of a
 * crash.
 */
#include "media/media_info.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvolin {
namespace {

using nlohmann::json;

// The table pins the accepted form: one numerator and one denominator split by a single slash, no
// spaces, and a positive result of at most 240. Decimal parts are allowed ("2.5/0.1" reads as 25).
// "1000/1" is refused for exceeding 240, and "0/0" and "25/0" are refused for their zero
// denominator.
TEST(ParseFrameRate, AcceptsFinitePositiveRatesUpTo240) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<double> rate;
  } cases[] = {
      {"25/1", 25},   {"30000/1001", 30000.0 / 1001},
      {"240/1", 240}, {"2.5/0.1", 25},
      {"0/0", {}},    {"25/0", {}},
      {"1000/1", {}}, {"-25/1", {}},
      {"25", {}},     {" 25/1", {}},
      {"25/1 ", {}},  {"a/1", {}},
      {"/1", {}},     {std::nullopt, {}},
      {"24/1/1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    auto rate = parse_frame_rate(c.text);
    // Presence is compared first, so *rate and *c.rate are read only when both hold a value.
    ASSERT_EQ(rate.has_value(), c.rate.has_value());
    if (rate) {
      // EXPECT_DOUBLE_EQ allows for rounding, which matters for 30000/1001.
      EXPECT_DOUBLE_EQ(*rate, *c.rate);
    }
  }
}

// An ffprobe reply with the given streams and format.
std::string probe_json(json streams, json format = json::object()) {
  return json{{"streams", std::move(streams)}, {"format", std::move(format)}}.dump();
}

json video_stream(json extra = json::object()) {
  json s = {{"codec_type", "video"}, {"codec_name", "h264"},     {"width", 1920},
            {"height", 1080},        {"avg_frame_rate", "25/1"}, {"r_frame_rate", "25/1"}};
  // update replaces the base keys with those of extra. A null in extra, as in the height case
  // below, stays in the stream as a JSON null and is not removed.
  s.update(extra);
  return s;
}

MediaInfo probe_ok(const std::string& text) {
  auto info = media_info_from_probe("/m/clip.mp4", text);
  // On failure the error text is streamed into the expectation, but the result is never
  // dereferenced.
  EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error());
  return info.ok() ? *info : MediaInfo{};
}

TEST(MediaInfoFromProbe, ChoosesTheVideoStream) {
  // A stream flagged attached_pic 1 is a cover picture and is not taken as video. The MP3
  // therefore reports audio only, and every video field stays absent.
  json cover = video_stream({{"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}});
  json audio = {{"codec_type", "audio"}, {"codec_name", "mp3"}};
  MediaInfo mp3 = probe_ok(probe_json({cover, audio}));
  EXPECT_FALSE(mp3.has_video);
  EXPECT_TRUE(mp3.has_audio);
  EXPECT_EQ(mp3.width, std::nullopt);
  EXPECT_EQ(mp3.fps, std::nullopt);
  EXPECT_EQ(mp3.video_codec, std::nullopt);
  EXPECT_EQ(mp3.audio_codec, "mp3");

  // attached_pic must be the integer 1; 1.0 is not.
  json float_flag = video_stream({{"disposition", {{"attached_pic", 1.0}}}});
  EXPECT_TRUE(probe_ok(probe_json({float_flag})).has_video);

  // A single mjpeg frame (duration_ts 1) is a still picture. Since it is the only stream, the
  // whole reply is refused.
  json photo = video_stream({{"codec_name", "mjpeg"}, {"duration_ts", 1}});
  EXPECT_EQ(media_info_from_probe("p.jpg", probe_json({photo})).error(), kNotMediaMessage);

  // With 40 timestamps of duration, the gif stream counts as moving video, and its width 80 is
  // read.
  json gif = video_stream({{"codec_name", "gif"}, {"duration_ts", 40}, {"width", 80}});
  EXPECT_EQ(probe_ok(probe_json({gif})).width, 80u);

  // A still image without a duration is skipped and the next video stream taken.
  json png = video_stream({{"codec_name", "png"}, {"width", 1}});
  // duration_ts given as the floating value 40.0 is handled like no duration at all. So both
  // stills are skipped and the third stream, width 3, is the one picked.
  json fractional_ts = video_stream({{"codec_name", "webp"}, {"duration_ts", 40.0}, {"width", 2}});
  json h264 = video_stream({{"width", 3}});
  MediaInfo picked = probe_ok(probe_json({png, fractional_ts, h264}));
  EXPECT_EQ(picked.width, 3u);
  EXPECT_EQ(picked.video_codec, "h264");

  // codec_type is compared exactly.
  EXPECT_FALSE(
      media_info_from_probe("x", probe_json({video_stream({{"codec_type", "Video"}})})).ok());
}

// avg_frame_rate is tried first. When it does not parse, being "0/0" or a bare number,
// r_frame_rate is used. When both are over 240, fps stays absent.
TEST(MediaInfoFromProbe, FrameRateFallsBackToTheRealRate) {
  EXPECT_EQ(
      probe_ok(probe_json({video_stream({{"avg_frame_rate", "0/0"}, {"r_frame_rate", "25/1"}})}))
          .fps,
      25);
  EXPECT_EQ(probe_ok(probe_json(
                         {video_stream({{"avg_frame_rate", "300/1"}, {"r_frame_rate", "1000/1"}})}))
                .fps,
            std::nullopt);
  EXPECT_EQ(
      probe_ok(probe_json({video_stream({{"avg_frame_rate", 25}, {"r_frame_rate", "24/1"}})})).fps,
      24);
}

// Rotation comes from the side data list (any entry, numeric, including 90.7 and 450) or from a
// string "rotate" tag. A quarter turn swaps width and height, and 180 does not. A numeric or
// non-numeric tag text changes nothing. When the width or height is missing, negative or floating,
// that side is absent; a width above 32 bits keeps its low 32 bits (2^32+7 gives 7). Each side's
// absence moves with it in the swap.
TEST(MediaInfoFromProbe, QuarterTurnsSwapTheSides) {
  struct Case {
    json extra;
    std::optional<uint32_t> width, height;
  } cases[] = {
      {{{"side_data_list", {{{"rotation", -90}}}}}, 1080, 1920},
      {{{"side_data_list", {{{"side_data_type", "x"}}, {{"rotation", 180}}}}}, 1920, 1080},
      {{{"side_data_list", {{{"rotation", 90.7}}}}}, 1080, 1920},
      {{{"side_data_list", {{{"rotation", 450}}}}}, 1080, 1920},
      {{{"tags", {{"rotate", "270"}}}}, 1080, 1920},
      {{{"tags", {{"rotate", 270}}}}, 1920, 1080},
      {{{"tags", {{"rotate", "sideways"}}}}, 1920, 1080},
      // Side data wins over the tag.
      {{{"side_data_list", {{{"rotation", 0}}}}, {"tags", {{"rotate", "90"}}}}, 1920, 1080},
      {{{"side_data_list", {{{"rotation", "90"}}}}, {"tags", {{"rotate", "90"}}}}, 1080, 1920},
      // Presence travels with the value.
      {{{"height", nullptr}, {"side_data_list", {{{"rotation", 90}}}}}, std::nullopt, 1920},
      {{{"width", -5}}, std::nullopt, 1080},
      {{{"width", 4294967296 + 7}}, 7, 1080},
      {{{"width", 640.0}}, std::nullopt, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    MediaInfo info = probe_ok(probe_json({video_stream(c.extra)}));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

// Size accepts numbers and numeric text with an optional plus sign. Fractions are cut (99.9 gives
// 99), negatives and underflow give 0, and values past 64 bits give UINT64_MAX. Trailing spaces,
// booleans and "nan(1)" leave it absent. Duration is kept only when it is finite and above zero.
// format_name is kept only when it is a string.
TEST(MediaInfoFromProbe, FormatSizeAndDuration) {
  struct Case {
    json format;
    std::optional<uint64_t> size;
    std::optional<double> duration;
    std::optional<std::string> name;
  } cases[] = {
      {{{"size", "1234"}, {"duration", "2.5"}, {"format_name", "mov,mp4"}}, 1234, 2.5, "mov,mp4"},
      {{{"size", 99.9}, {"duration", 3}}, 99, 3, std::nullopt},
      {{{"size", -5}, {"duration", "N/A"}}, 0, std::nullopt, std::nullopt},
      {{{"size", "1e30"}, {"duration", 0}}, UINT64_MAX, std::nullopt, std::nullopt},
      {{{"size", 18446744073709551615u}, {"duration", -1}}, UINT64_MAX, std::nullopt, std::nullopt},
      {{{"size", "12 "}, {"duration", "inf"}, {"format_name", 7}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {{{"size", "+7"}, {"duration", "+1.5"}}, 7, 1.5, std::nullopt},
      {{{"size", true}}, std::nullopt, std::nullopt, std::nullopt},
      // Texts beyond a double's range read as infinities or zeros; a NaN payload is no number.
      {{{"size", "1e400"}, {"duration", "1e400"}}, UINT64_MAX, std::nullopt, std::nullopt},
      {{{"size", "1" + std::string(400, '0')}}, UINT64_MAX, std::nullopt, std::nullopt},
      {{{"size", "-1e400"}, {"duration", "2.5e-400"}}, 0, std::nullopt, std::nullopt},
      {{{"size", "0.00000123e-99999999999999999999999"}}, 0, std::nullopt, std::nullopt},
      {{{"size", "nan"}}, 0, std::nullopt, std::nullopt},
      {{{"size", "nan(1)"}, {"duration", "nan(1)"}}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.dump());
    // A single bare audio stream makes every reply acceptable, so only the format fields vary.
    MediaInfo info = probe_ok(probe_json({{{"codec_type", "audio"}}}, c.format));
    EXPECT_EQ(info.size_bytes, c.size);
    EXPECT_EQ(info.duration, c.duration);
    EXPECT_EQ(info.format_name, c.name);
  }
}

TEST(MediaInfoFromProbe, NoUsableStreamOrNoJson) {
  // Covered here: empty text, non-JSON, a missing or non-array "streams", an array without stream
  // objects, top-level arrays and numbers, a format alone, and trailing text after valid JSON.
  for (const char* text : {"", "not json", "{}", R"({"streams":{}})", R"({"streams":[1,"a",null]})",
                           "[]", "42", R"({"format":{"duration":"3"}})", R"({"streams":[]} x)"})
    EXPECT_EQ(media_info_from_probe("x", text).error(), kNotMediaMessage) << text;
}

// Every prefix of a real reply is either read or refused, never a crash.
TEST(MediaInfoFromProbe, EveryTruncation) {
  // This reply uses rotation, an attached_pic of 0, an audio stream and full format data, so every
  // part of the reader is reached by some prefix.
  const std::string full = probe_json(
      {video_stream(
           {{"side_data_list", {{{"rotation", 90}}}}, {"disposition", {{"attached_pic", 0}}}}),
       {{"codec_type", "audio"}, {"codec_name", "aac"}}},
      {{"size", "49360"}, {"duration", "2.000000"}, {"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}});
  for (size_t n = 0; n < full.size(); ++n) {
    auto info = media_info_from_probe("x", full.substr(0, n));
    // ADD_FAILURE instead of an assertion lets every wrongly accepted prefix be reported, not just
    // the first.
    if (info) ADD_FAILURE() << "prefix " << n << " was read";
  }
  // The full reply is accepted, which shows the refusals above come from truncation alone.
  EXPECT_TRUE(media_info_from_probe("x", full).ok());
}

// Keys come out in a fixed order, and every absent optional becomes null. A NaN fps also becomes
// null, and the largest 64-bit size is written exactly.
TEST(MediaInfoJson, KeysInOrderAndNullsForAbsentValues) {
  MediaInfo info;
  info.path = "/m/a b.mp4";
  info.name = "a b.mp4";
  info.size_bytes = 18446744073709551615u;
  info.duration = 2.5;
  info.has_video = true;
  info.width = 160;
  info.height = 90;
  info.fps = std::nan("");
  info.video_codec = "h264";
  EXPECT_EQ(media_info_to_json(info).dump(),
            R"({"path":"/m/a b.mp4","name":"a b.mp4","sizeBytes":18446744073709551615,)"
            R"("duration":2.5,"hasVideo":true,"hasAudio":false,"width":160,"height":90,)"
            R"("fps":null,"videoCodec":"h264","audioCodec":null,"formatName":null})");
}

TEST(MediaInfoFromProbe, NameComesFromThePath) {
  std::string text = probe_json({{{"codec_type", "audio"}}});
  // The name is the last component of the path, while the path itself is kept as given.
  EXPECT_EQ(media_info_from_probe("/m/song.mp3", text)->name, "song.mp3");
  EXPECT_EQ(media_info_from_probe("/m/song.mp3", text)->path, "/m/song.mp3");
}

}  // namespace
}  // namespace tarvolin

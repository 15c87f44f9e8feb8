/*
 * Turns one Conversion into ffmpeg's argument vector. conversion_args starts from the fixed
 * leading arguments and adds the input seek, the input, the duration and the metadata options. It
 * then branches on the target: audio targets take audio_codec_args, GIF takes its palette filter
 * graph, and other video takes an optional scale filter and video_codec_args. push_output closes
 * the list with the muxer and the output path. The quality level picks from fixed triples through
 * by_quality, an explicit audio bit rate replaces the quality's rate where the encoder takes one,
 * and ffmpeg_path_arg keeps relative names from being read as options or protocols.
 */
#include "media/ffmpeg_args.h"

#include <algorithm>
#include <charconv>

namespace tarvolin {

namespace {

// The value for a quality level from a (high, balanced, small) triple.
template <class T>
T by_quality(Quality quality, T high, T balanced, T small) {
  // Each enumerator returns inside the switch; the trailing return only covers a value outside the
  // three named ones, which falls back to the balanced choice.
  switch (quality) {
    case Quality::High:
      return high;
    case Quality::Balanced:
      return balanced;
    case Quality::Small:
      return small;
  }
  return balanced;
}

// Bit rate text in kilobits as ffmpeg reads it: 128 becomes "128k".
std::string kbit(uint32_t kbps) { return std::to_string(kbps) + "k"; }

}  // namespace

// Each view is copied into a new string, so temporaries such as kbit() results may end with the
// full expression.
void push_args(ArgList& args, std::initializer_list<std::string_view> items) {
  for (std::string_view item : items) args.emplace_back(item);
}

ArgList ffmpeg_base_args() {
  ArgList args;
  push_args(args, {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-nostats", "-progress",
                   "pipe:1"});
  return args;
}

void push_output(ArgList& args, const MediaTarget& target, std::string_view output) {
  push_args(args, {"-f", target.muxer, ffmpeg_path_arg(output)});
}

// Chosen by exact target id; among the table's audio rows only "ogg" reaches the final libvorbis
// branch.
ArgList audio_codec_args(std::string_view target_id, Quality quality,
                         std::optional<uint32_t> kbps) {
  ArgList args;
  if (target_id == "flac") {
    push_args(args, {"-c:a", "flac"});
  } else if (target_id == "opus") {
    // Opus always gets a bit rate: the given kbps, else 160, 128 or 96 by quality.
    push_args(args, {"-c:a", "libopus", "-b:a",
                     kbit(kbps.value_or(by_quality(quality, 160u, 128u, 96u)))});
  } else if (target_id == "mp3" && kbps) {
    push_args(args, {"-c:a", "libmp3lame", "-b:a", kbit(*kbps)});
  } else if (target_id == "mp3") {
    push_args(args, {"-c:a", "libmp3lame", "-q:a", by_quality(quality, "0", "2", "5")});
  } else if (target_id == "m4a") {
    push_args(args,
              {"-c:a", "aac", "-b:a", kbit(kbps.value_or(by_quality(quality, 256u, 192u, 128u)))});
  } else if (target_id == "wav") {
    push_args(args, {"-c:a", "pcm_s16le"});
  } else {
    // Vorbis's -q:a runs the other way from LAME's: 8 is the high setting, 3 the small one.
    push_args(args, {"-c:a", "libvorbis", "-q:a", by_quality(quality, "8", "5", "3")});
  }
  return args;
}

ArgList video_codec_args(std::string_view target_id, Quality quality, std::optional<uint32_t> kbps,
                         bool mute) {
  ArgList args;
  // WebM pairs VP9 in constant-quality mode (-crf with -b:v 0) with Opus audio, and returns early
  // so that none of the H.264 options below apply.
  if (target_id == "webm") {
    push_args(args, {"-c:v", "libvpx-vp9", "-crf", by_quality(quality, "31", "36", "41"), "-b:v",
                     "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "4"});
    if (mute)
      push_args(args, {"-an"});
    else
      push_args(args, {"-c:a", "libopus", "-b:a",
                       kbit(kbps.value_or(by_quality(quality, 160u, 128u, 96u)))});
    return args;
  }
  // Every other target id that reaches this function gets H.264 in yuv420p, plus AAC audio unless
  // muted.
  push_args(args, {"-c:v", "libx264", "-preset", "medium", "-crf",
                   by_quality(quality, "18", "23", "28"), "-pix_fmt", "yuv420p"});
  if (!mute)
    push_args(args,
              {"-c:a", "aac", "-b:a", kbit(kbps.value_or(by_quality(quality, 192u, 160u, 128u)))});
  // +faststart puts the MP4/MOV index at the front of the file; Matroska is left out by its id.
  if (target_id != "mkv") push_args(args, {"-movflags", "+faststart"});
  // Muting also means conversion_args never maps an audio stream; "-an" here closes the list for
  // the non-WebM path.
  if (mute) push_args(args, {"-an"});
  return args;
}

std::string format_seconds(double seconds) {
  // to_chars is locale-independent: the window's toolkit may set a locale with a decimal comma.
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
  // A to_chars failure yields "0" instead of a partial text.
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string scale_filter(uint32_t height) {
  const std::string h = std::to_string(height);
  // For landscape input (iw > ih) the height is capped at min(ih, h) and -2 derives an even width;
  // otherwise the width is capped. With h = 720, 1920x1080 gets height 720 and 1080x1920 width
  // 720. The single quotes keep the filter parser from splitting the expressions at their commas.
  return "scale=w='if(gt(iw,ih),-2,min(iw," + h + "))':h='if(gt(iw,ih),min(ih," + h + "),-2)'";
}

std::string gif_filter_graph(Quality quality, std::optional<uint32_t> max_height) {
  // The frame rate is set first, then the scale; split then feeds one copy to palettegen ([p]) and
  // maps the other through that palette with Bayer dithering.
  return std::string("fps=") + by_quality(quality, "15", "12", "10") + "," +
         scale_filter(max_height.value_or(480)) +
         ",split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer";
}

std::string ffmpeg_path_arg(std::string_view path) {
  // Only a leading slash counts as absolute; everything else, even an empty path, gets the "file:"
  // prefix.
  if (path.starts_with('/')) return std::string(path);
  return "file:" + std::string(path);
}

ArgList conversion_args(const Conversion& c) {
  ArgList args = ffmpeg_base_args();
  const double start = c.clip_start.value_or(0.0);
  // A missing or non-positive start adds no -ss. Placed before -i, the seek applies to the input.
  if (start > 0) push_args(args, {"-ss", format_seconds(start)});
  push_args(args, {"-i", ffmpeg_path_arg(c.input)});
  // The duration is end minus start, floored at 0: a clip from 5 to 12.5 gives "-ss 5" and "-t
  // 7.5", and an end before the start gives "-t 0".
  if (c.clip_end)
    push_args(args, {"-t", format_seconds(std::max(0.0, *c.clip_end - std::max(start, 0.0)))});
  // Global metadata is copied from the first (only) input.
  push_args(args, {"-map_metadata", "0"});
  // Audio targets map only the first audio stream and drop video.
  if (c.target->audio) {
    push_args(args, {"-map", "0:a:0", "-vn"});
    for (auto& a : audio_codec_args(c.target->id, c.quality, c.audio_kbps))
      args.push_back(std::move(a));
  } else if (c.target->id == "gif") {
    push_args(args, {"-map", "0:v:0", "-an", "-vf", gif_filter_graph(c.quality, c.max_height),
                     "-loop", "0"});
  } else {
    push_args(args, {"-map", "0:v:0"});
    // The trailing "?" makes the audio map optional, so inputs without audio still convert.
    if (!c.mute) push_args(args, {"-map", "0:a:0?"});
    // No default height here: video is scaled only when a maximum was given, unlike GIF's fallback
    // of 480.
    if (c.max_height) push_args(args, {"-vf", scale_filter(*c.max_height)});
    for (auto& a : video_codec_args(c.target->id, c.quality, c.audio_kbps, c.mute))
      args.push_back(std::move(a));
  }
  // The output comes last so that the map, filter and codec options above apply to it.
  push_output(args, *c.target, c.output);
  return args;
}

}  // namespace tarvolin

#pragma once
// Builders of ffmpeg command lines: the fixed leading arguments, the encoder arguments per
// format and quality, the seconds text, the scale and GIF filters, and one conversion's list.
// Every argument is its own process argument; nothing is ever joined into a shell line.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/formats.h"
#include "settings.h"

namespace tarvolin {

using ArgList = std::vector<std::string>;

// Appends copies of `items` to `args`.
void push_args(ArgList& args, std::initializer_list<std::string_view> items);

// "-hide_banner -nostdin -y -loglevel error -nostats -progress pipe:1": never read standard
// input, only errors on standard error, progress lines on standard output. ffmpeg writes into
// the new file the program made for it (see FfmpegWork), so it must not refuse a file that is
// there: "-y". No name anybody else can replace is ever given to it.
ArgList ffmpeg_base_args();

// "-f MUXER OUTPUT": the output last, with its muxer named, since the path ffmpeg writes to
// (the descriptor the program passes) has no extension to tell it.
void push_output(ArgList& args, const MediaTarget& target, std::string_view output);

// Audio encoder arguments for an audio target; `kbps` overrides the quality's bit rate where the
// format takes one.
ArgList audio_codec_args(std::string_view target_id, Quality quality, std::optional<uint32_t> kbps);
// Video encoder arguments for a video target, then those of its audio track (or "-an").
ArgList video_codec_args(std::string_view target_id, Quality quality, std::optional<uint32_t> kbps,
                         bool mute);

// Seconds with at most three decimals and no trailing zeros: 12.5, 10, 0.123, 60.
std::string format_seconds(double seconds);

// Limits the shorter side of the picture to `height`, never enlarging, other side even.
std::string scale_filter(uint32_t height);
// Palette-based GIF graph at 15/12/10 frames per second, scaled to `max_height` (else 480).
std::string gif_filter_graph(Quality quality, std::optional<uint32_t> max_height);

// A path as ffmpeg and ffprobe must receive it: an absolute path as it is; anything else behind
// the "file:" protocol, so that "-x.mp4" is no option and "a:b.mp4" or "concat:…" no protocol.
std::string ffmpeg_path_arg(std::string_view path);

// One validated, normalised conversion.
struct Conversion {
  std::string input;  // the path text of the request
  const MediaTarget* target = nullptr;
  Quality quality = Quality::Balanced;
  std::optional<uint32_t> max_height;  // an allowed height
  std::optional<uint32_t> audio_kbps;  // 32..512
  std::optional<double> clip_start;    // only when greater than 0
  std::optional<double> clip_end;
  bool mute = false;
  std::string output;  // where ffmpeg writes: the passed descriptor's path
};

// The complete ffmpeg argument list of one conversion, without the program name.
ArgList conversion_args(const Conversion& c);

}  // namespace tarvolin

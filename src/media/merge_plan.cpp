/*
 * Plans a merge once its inputs have been probed. check_merge and check_input reject inputs that
 * cannot be joined, and normalise_merge fixes the settings the job applies. merge_canvas picks one
 * picture size and frame rate from the first input. merge_filter_graph brings every segment to
 * that canvas and to 48 kHz stereo audio, then concatenates them in request order. merge_args
 * wraps the graph into a complete ffmpeg command, and merge_job_spec packs it with the output path
 * and the stored request.
 */
#include "media/merge_plan.h"

#include <algorithm>
#include <cmath>

#include "naming/output_names.h"
#include "platform/passed_fd.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAudioChain =
    "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";

// One side of the canvas: scaled, rounded to an even number, at least 2.
uint32_t even_side(double side, double factor) {
  // Example: side 1081 at factor 1 gives half 540.5, rounded to 541, so 1082; side 1 gives 2. The
  // clamp keeps the cast to uint64_t in range.
  double half = std::round(side * factor * 0.5);
  half = std::clamp(half, 0.0, 4294967295.0);
  // Doubling can pass the 32-bit range: keep the largest even value instead of wrapping.
  uint64_t doubled = std::min<uint64_t>(uint64_t(half) * 2, 4294967294u);
  // A doubled value of 0, from a factor so small that half rounds to 0, becomes 2.
  return doubled < 3 ? 2 : static_cast<uint32_t>(doubled);
}

Status<std::string> check_input(const MediaInfo& info, const MediaTarget& target, bool mute) {
  const std::string quoted_name = "\u201c" + info.name + "\u201d";
  if (target.audio) {
    if (!info.has_audio) return Err{quoted_name + " has no audio track."};
    return ok_unit;
  }
  if (!info.has_video)
    return Err{quoted_name + " has no video. To merge into " + std::string(target.label) +
               ", every file needs video."};
  // A video file without audio gets silence of its own length in the graph, so that length must be
  // known unless audio is dropped altogether.
  if (!info.has_audio && !info.duration && !mute)
    return Err{"Tarvolin can't read the length of " + quoted_name +
               ". Turn on \u201cRemove audio\u201d to merge it."};
  return ok_unit;
}

}  // namespace

MergeCanvas merge_canvas(const MediaInfo& first, std::optional<uint32_t> max_height) {
  MergeCanvas canvas;
  canvas.fps = first.fps ? std::clamp(*first.fps, 10.0, 60.0) : 30.0;
  const double width = first.width ? std::max<uint32_t>(*first.width, 2) : 1280;
  const double height = first.height ? std::max<uint32_t>(*first.height, 2) : 720;
  double factor = 1;
  // The factor is relative to the shorter side and capped at 1, so nothing is upscaled. For
  // example, 1920x1080 with max_height 720 gives 720/1080 and a 1280x720 canvas; a portrait
  // 1080x1920 gives 720x1280.
  if (max_height) factor = std::min(1.0, *max_height / std::min(width, height));
  canvas.width = even_side(width, factor);
  canvas.height = even_side(height, factor);
  return canvas;
}

Result<const MediaTarget*, std::string> check_merge(const MergeRequest& request,
                                                    const std::vector<MediaInfo>& infos) {
  const MediaTarget* target = find_media_target(request.target);
  if (!target) return Err{std::string("Unsupported output format.")};
  if (target->id == "gif")
    return Err{std::string("GIF isn't available for merging. Pick a video or audio format.")};
  if (request.inputs.size() < 2) return Err{std::string("Add at least two files to merge.")};
  for (const MediaInfo& info : infos)
    if (auto checked = check_input(info, *target, request.mute); !checked)
      return Err{checked.error()};
  return target;
}

MergeRequest normalise_merge(const MergeRequest& request, const MediaTarget& target) {
  MergeRequest n = request;
  n.max_height = allowed_height(request.max_height);
  n.audio_kbps = allowed_audio_kbps(request.audio_kbps);
  // Mute applies only to video targets, and merges never encode HEVC whatever was asked.
  n.mute = request.mute && !target.audio;
  n.hevc = false;
  return n;
}

std::string merge_filter_graph(const std::vector<MediaInfo>& infos, const MediaTarget& target,
                               bool muted, const MergeCanvas& canvas) {
  const std::string w = std::to_string(canvas.width);
  const std::string h = std::to_string(canvas.height);
  std::string graph;
  std::string pads;
  for (size_t i = 0; i < infos.size(); ++i) {
    const std::string n = std::to_string(i);
    if (!target.audio) {
      // Each video is letterboxed to the canvas, centred, with square pixels, the canvas frame
      // rate and yuv420p, so every video segment matches for concat.
      graph += "[" + n + ":v:0]scale=" + w + ":" + h +
               ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
               ":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=" + format_seconds(canvas.fps) +
               ",format=yuv420p[v" + n + "];";
      pads += "[v" + n + "]";
    }
    if (muted) continue;
    // Every audio segment is resampled to 48 kHz stereo float planar. An input with no audio gets
    // a trimmed stretch of silence, so each segment still has an audio stream; after check_merge
    // such an input always has a duration.
    if (infos[i].has_audio)
      graph += "[" + n + ":a:0]" + kAudioChain + "[a" + n + "];";
    else
      graph += "anullsrc=r=48000:cl=stereo,atrim=duration=" +
               format_seconds(infos[i].duration.value_or(0.0)) + "," + kAudioChain + "[a" + n +
               "];";
    pads += "[a" + n + "]";
  }
  // Pads are listed per input, video before audio, as concat expects. For example, two video
  // inputs with sound give [v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a].
  graph += pads + "concat=n=" + std::to_string(infos.size()) + ":v=" + (target.audio ? "0" : "1") +
           ":a=" + (muted ? "0" : "1") + (target.audio ? "" : "[v]") + (muted ? "" : "[a]");
  return graph;
}

ArgList merge_args(const MergeRequest& n, const std::vector<MediaInfo>& infos,
                   const MediaTarget& target, const std::string& output) {
  const bool muted = !target.audio && n.mute;
  ArgList args = ffmpeg_base_args();
  for (const std::string& input : n.inputs) push_args(args, {"-i", ffmpeg_path_arg(input)});
  const MergeCanvas canvas =
      target.audio ? MergeCanvas{} : merge_canvas(infos.front(), n.max_height);
  push_args(args, {"-filter_complex", merge_filter_graph(infos, target, muted, canvas)});
  // These -map labels match the [v] and [a] outputs of the graph's concat.
  if (!target.audio) push_args(args, {"-map", "[v]"});
  if (!muted) push_args(args, {"-map", "[a]"});
  ArgList codec = target.audio ? audio_codec_args(target.id, n.quality, n.audio_kbps)
                               : video_codec_args(target.id, n.quality, n.audio_kbps, n.mute);
  args.insert(args.end(), codec.begin(), codec.end());
  push_output(args, target, output);
  return args;
}

fs::path merge_output_path(const std::optional<std::string>& output_dir,
                           const std::string& first_input, const MediaTarget& target,
                           ReservedPaths& reserved) {
  const fs::path folder = output_dir ? fs::path(*output_dir) : fs::path(first_input).parent_path();
  std::string stem = file_stem_text(first_input);
  if (stem.empty()) stem = "merged";
  return unique_output_path(folder, stem + " merged", target.ext, reserved);
}

JobSpec merge_job_spec(const MergeRequest& n, const std::vector<MediaInfo>& infos,
                       const MediaTarget& target, const fs::path& output) {
  // The expected length is the sum of the durations and becomes unknown once any input lacks one:
  // 10 and 20.5 give 30.5, while 10 and none give none.
  std::optional<double> expected = 0.0;
  for (const MediaInfo& info : infos)
    expected = expected && info.duration ? std::optional(*expected + *info.duration) : std::nullopt;
  JobSpec spec{
      .expected_seconds = expected,
      .input = n.inputs.front(),
      .name = infos.front().name + " + " + std::to_string(infos.size() - 1) + " more (merged)",
      .target = n.target,
      .outputs = JobOutputs{output},
      .work = FfmpegWork{merge_args(n, infos, target, passed_descriptor_path(kFfmpegOutputFd)),
                         output},
      .request = merge_request_json(n)};
  return spec;
}

}  // namespace tarvolin

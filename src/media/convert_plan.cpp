/*
 * Validates a conversion request against its probed media, normalises it, chooses its output name
 * and builds the job spec that runs ffmpeg. check_convert looks up the target, checks the streams
 * and the clip, and works out the expected run time from the normalised clip. convert_job_spec
 * uses that result together with the output path from convert_output_path.
 */
#include "media/convert_plan.h"

#include <cmath>

#include "media/ffmpeg_args.h"
#include "platform/file_entry.h"
#include "platform/passed_fd.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClipRangeMessage =
    "The clip range is invalid: the end must be after the start and within the file.";
constexpr const char* kClipStartMessage = "The clip start is outside the file.";

Status<std::string> check_streams(const MediaTarget& target, const MediaInfo& info) {
  // An audio target needs an audio track; any other target needs a video track.
  if (target.audio && !info.has_audio)
    return Err{"\u201c" + info.name + "\u201d has no audio track."};
  if (!target.audio && !info.has_video)
    return Err{"\u201c" + info.name + "\u201d has no video, so it can't become " +
               std::string(target.label) + ". Pick an audio format instead."};
  return ok_unit;
}

Status<std::string> check_clip(const ConvertRequest& r, const MediaInfo& info) {
  const double start = r.clip_start.value_or(0.0);
  if (r.clip_end) {
    const double end = *r.clip_end;
    // With an end, the end must lie after a finite, non-negative start and at most half a second
    // past the duration: with a duration of 10.0, an end of 10.4 passes and 10.6 fails. A NaN end
    // fails `end > start`.
    if (!std::isfinite(start) || start < 0 || !std::isfinite(end) || !(end > start) ||
        (info.duration && end > *info.duration + 0.5))
      return Err{std::string(kClipRangeMessage)};
  } else if (!std::isfinite(start) || start < 0 || (info.duration && start >= *info.duration)) {
    return Err{std::string(kClipStartMessage)};
  }
  return ok_unit;
}

}  // namespace

Result<CheckedConvert, std::string> check_convert(const ConvertRequest& request,
                                                  const MediaInfo& info) {
  const MediaTarget* target = find_media_target(request.target);
  if (!target) return Err{std::string(kUnsupportedTargetMessage)};
  if (auto streams = check_streams(*target, info); !streams) return Err{streams.error()};

  CheckedConvert checked;
  checked.target = target;
  ConvertRequest& n = checked.normalised;
  n = request;
  n.max_height = allowed_height(request.max_height);
  n.audio_kbps = allowed_audio_kbps(request.audio_kbps);
  // Mute is kept only for video targets other than gif.
  n.mute = request.mute && !target->audio && target->id != "gif";
  n.hevc = false;

  if (auto clip = check_clip(request, info); !clip) return Err{clip.error()};
  // A start of 0 (or -0) means no start.
  if (!(request.clip_start.value_or(0.0) > 0)) n.clip_start.reset();

  const double start = n.clip_start.value_or(0.0);
  // With a start of 2 and an end of 7 this is 5; with no end and a duration of 60 it is 58; with
  // neither, it is not set here.
  if (n.clip_end)
    checked.expected_seconds = std::max(0.0, *n.clip_end - start);
  else if (info.duration)
    checked.expected_seconds = std::max(0.0, *info.duration - start);
  return checked;
}

fs::path convert_output_path(const std::optional<std::string>& output_dir, const std::string& input,
                             const MediaTarget& target, ReservedPaths& reserved) {
  const fs::path input_path(input);
  const fs::path folder = output_dir ? fs::path(*output_dir) : input_path.parent_path();
  std::string stem = file_stem_text(input);
  // An input with an empty stem is named "converted".
  if (stem.empty()) stem = "converted";
  return unique_output_path(folder, stem, target.ext, reserved, &input_path);
}

JobSpec convert_job_spec(const CheckedConvert& checked, const MediaInfo& info,
                         const fs::path& output) {
  const ConvertRequest& n = checked.normalised;
  Conversion conversion{.input = n.input,
                        .target = checked.target,
                        .quality = n.quality,
                        .max_height = n.max_height,
                        .audio_kbps = n.audio_kbps,
                        .clip_start = n.clip_start,
                        .clip_end = n.clip_end,
                        .mute = n.mute,
                        .output = passed_descriptor_path(kFfmpegOutputFd)};
  JobSpec spec{.expected_seconds = checked.expected_seconds,
               .input = n.input,
               .name = info.name,
               .target = n.target,
               .outputs = JobOutputs{output},
               .work = FfmpegWork{conversion_args(conversion), output},
               .request = convert_request_json(n)};
  return spec;
}

bool is_existing_folder(const std::string& path) {
  // Links are followed, so a link to a folder counts as a folder; a missing path or a file does
  // not.
  return entry_kind(path, Links::Follow) == EntryKind::Folder;
}

}  // namespace tarvolin

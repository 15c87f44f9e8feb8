#pragma once
// A merge made ready for the queue once its inputs have been probed: the checks, the canvas
// every video segment is brought to, the concat filter graph and the ffmpeg arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job.h"
#include "media/ffmpeg_args.h"
#include "media/formats.h"
#include "media/media_info.h"
#include "media/media_requests.h"

namespace tarvolin {

inline constexpr size_t kMaxMergeInputs = 200;

// Picture size and frame rate of a video merge.
struct MergeCanvas {
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 30;
  bool operator==(const MergeCanvas&) const = default;
};

// The canvas from the first input: its frame rate within 10..60 (else 30), its size (else
// 1280x720) scaled down so the shorter side fits `max_height`, both sides even.
MergeCanvas merge_canvas(const MediaInfo& first, std::optional<uint32_t> max_height);

// Target, "gif", the number of inputs and every input's streams, in that order; the error is
// the user message.
Result<const MediaTarget*, std::string> check_merge(const MergeRequest& request,
                                                    const std::vector<MediaInfo>& infos);

// The request as the job applies and stores it.
MergeRequest normalise_merge(const MergeRequest& request, const MediaTarget& target);

// The -filter_complex graph: one scaled segment per video, the audio (or silence of the input's
// length), then concat.
std::string merge_filter_graph(const std::vector<MediaInfo>& infos, const MediaTarget& target,
                               bool muted, const MergeCanvas& canvas);

// The complete argument list of a normalised merge writing to `output`.
ArgList merge_args(const MergeRequest& normalised, const std::vector<MediaInfo>& infos,
                   const MediaTarget& target, const std::string& output);

// "{stem} merged.{ext}" (with a counter when taken) in `output_dir`, else beside the first input.
std::filesystem::path merge_output_path(const std::optional<std::string>& output_dir,
                                        const std::string& first_input, const MediaTarget& target,
                                        ReservedPaths& reserved);

// The job of a normalised merge.
JobSpec merge_job_spec(const MergeRequest& normalised, const std::vector<MediaInfo>& infos,
                       const MediaTarget& target, const std::filesystem::path& output);

}  // namespace tarvolin

#pragma once
// One conversion request made ready for the queue once its input has been probed: the checks,
// the normalised request, the output name and the ffmpeg arguments. No I/O besides looking at
// candidate output names.

#include <optional>
#include <string>

#include "job.h"
#include "media/formats.h"
#include "media/media_info.h"
#include "media/media_requests.h"
#include "naming/output_names.h"

namespace tarvolin {

inline constexpr const char* kMissingOutputFolderMessage =
    "The output folder doesn't exist. Choose another one in Settings.";
inline constexpr const char* kUnsupportedTargetMessage = "Unsupported output format.";

// What the checks decided for one request.
struct CheckedConvert {
  ConvertRequest normalised;  // what the job applies and stores
  const MediaTarget* target = nullptr;
  std::optional<double> expected_seconds;
};

// Target, streams, normalisation and clip range, in that order; the error is the user message.
Result<CheckedConvert, std::string> check_convert(const ConvertRequest& request,
                                                  const MediaInfo& info);

// The first free output name for `input`: in `output_dir` when set, else beside the input; never
// a reserved path nor the input itself. The result is reserved.
std::filesystem::path convert_output_path(const std::optional<std::string>& output_dir,
                                          const std::string& input, const MediaTarget& target,
                                          ReservedPaths& reserved);

// The job of one checked request writing to `output`.
JobSpec convert_job_spec(const CheckedConvert& checked, const MediaInfo& info,
                         const std::filesystem::path& output);

// Whether `path` names an existing folder (links followed).
bool is_existing_folder(const std::string& path);

}  // namespace tarvolin

#pragma once
// Probing media files with ffprobe: one file at a time, inside the calling command's task. A
// probe takes no job slot, writes nothing and sends no event.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "media/media_info.h"

namespace tarvolin {

inline constexpr const char* kFileMissingMessage = "The file was moved or deleted.";
inline constexpr size_t kMaxProbePaths = 500;

// The ffprobe arguments for one path: format and streams as JSON.
std::vector<std::string> ffprobe_args(const std::string& path);

// Probes one file; the error is a complete user message. The ffprobe child is killed if the
// awaiting task is dropped. Arguments are references: await the call at once.
boost::asio::awaitable<Result<MediaInfo, std::string>> probe_media(const AppState& state,
                                                                   const std::string& path);

// The reply of probe_files: one {path, info, error} per path of the first 500, in order, probed
// strictly one after another.
boost::asio::awaitable<nlohmann::ordered_json> probe_files(const AppState& state,
                                                           const std::vector<std::string>& paths);

}  // namespace tarvolin

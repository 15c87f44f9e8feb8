#pragma once
// MediaInfo: what probing a media file reports, read from ffprobe's JSON, and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

namespace tarvolin {

struct MediaInfo {
  std::string path;  // exactly as the caller gave it
  std::string name;  // display name of the path
  std::optional<uint64_t> size_bytes;
  std::optional<double> duration;  // finite and greater than 0
  bool has_video = false;
  bool has_audio = false;
  std::optional<uint32_t> width;  // after rotation
  std::optional<uint32_t> height;
  std::optional<double> fps;
  std::optional<std::string> video_codec;
  std::optional<std::string> audio_codec;
  std::optional<std::string> format_name;
};

// One frame-rate value of ffprobe ("30000/1001"): accepted when finite, above 0 and at most 240.
std::optional<double> parse_frame_rate(std::optional<std::string_view> text);

// Reads ffprobe's "-show_format -show_streams" JSON output for the file at `path`. The error is
// the user message for a file that is no usable media.
Result<MediaInfo, std::string> media_info_from_probe(std::string_view path,
                                                     std::string_view probe_json);

// The JSON object in the fixed key order; absent and non-finite values are null.
nlohmann::ordered_json media_info_to_json(const MediaInfo& info);

inline constexpr const char* kNotMediaMessage = "This file isn't a supported media file.";

}  // namespace tarvolin

#pragma once
// The requests of start_convert and start_merge: how they are read from the page's JSON (object
// or array form) and how their normalised form is written as a job's stored request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record_reader.h"
#include "settings.h"

namespace tarvolin {

// One file's conversion request.
struct ConvertRequest {
  std::string input;
  std::string target;
  Quality quality = Quality::Balanced;
  std::optional<uint32_t> max_height;
  bool hevc = false;
  std::optional<uint32_t> audio_kbps;
  std::optional<double> clip_start;
  std::optional<double> clip_end;
  bool mute = false;
};

// Several files joined into one output.
struct MergeRequest {
  std::vector<std::string> inputs;
  std::string target;
  Quality quality = Quality::Balanced;
  std::optional<uint32_t> max_height;
  bool hevc = false;
  std::optional<uint32_t> audio_kbps;
  bool mute = false;
};

ReadResult<ConvertRequest> read_convert_request(const nlohmann::json& value);
// The "requests" argument: a list of ConvertRequest.
ReadResult<std::vector<ConvertRequest>> read_convert_requests(const nlohmann::json& value);
ReadResult<MergeRequest> read_merge_request(const nlohmann::json& value);

// The stored form: every key present, in ascending byte order of the names.
nlohmann::json convert_request_json(const ConvertRequest& request);
nlohmann::json merge_request_json(const MergeRequest& request);

}  // namespace tarvolin

/*
 * Turns the page's JSON into ConvertRequest and MergeRequest values and writes their stored JSON
 * back. Each reader opens the value as a record with a fixed key list. It then reads the fields in
 * key order through take, stopping at the first field that does not read and returning that
 * field's message. The writers emit every field, with absent optionals as null.
 */
#include "media/media_requests.h"

#include <array>

namespace tarvolin {

using nlohmann::json;

namespace {

// Positions here are the indexes read_convert_request passes to get: index 0 is read as input and
// 6 as clipStart. Reordering this list without changing the reader misreads fields.
constexpr std::array<std::string_view, 9> kConvertKeys = {
    "input", "target", "quality", "maxHeight", "hevc", "audioKbps", "clipStart", "clipEnd", "mute"};
constexpr std::array<std::string_view, 7> kMergeKeys = {
    "inputs", "target", "quality", "maxHeight", "hevc", "audioKbps", "mute"};

// Reads one field into `out`; false (with the message in `error`) when it does not read.
template <class T>
bool take(ReadResult<T> result, T& out, std::string& error) {
  if (!result) {
    error = std::move(result).error();
    return false;
  }
  out = std::move(result).value();
  return true;
}

// An empty optional becomes JSON null, so the stored form keeps the key instead of dropping it.
template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

ReadResult<ConvertRequest> read_convert_request(const json& value) {
  auto opened = RecordFields::open(value, "ConvertRequest", kConvertKeys, 2);
  if (!opened) return Err{std::move(opened).error()};
  const RecordFields& f = *opened;
  ConvertRequest r;
  std::string error;
  // The && chain stops at the first false, so error holds the first failing field's message and
  // later fields are never read. Input and target are dereferenced without a check; the other
  // fields go through read_or, defaulting to Balanced or false, or through read_nullable.
  bool ok = take(read_text(*f.get(0)), r.input, error) &&
            take(read_text(*f.get(1)), r.target, error) &&
            take(read_or(f.get(2), read_quality, Quality::Balanced), r.quality, error) &&
            take(read_nullable(f.get(3), read_u32), r.max_height, error) &&
            take(read_or(f.get(4), read_bool, false), r.hevc, error) &&
            take(read_nullable(f.get(5), read_u32), r.audio_kbps, error) &&
            take(read_nullable(f.get(6), read_f64), r.clip_start, error) &&
            take(read_nullable(f.get(7), read_f64), r.clip_end, error) &&
            take(read_or(f.get(8), read_bool, false), r.mute, error);
  if (!ok) return Err{std::move(error)};
  return r;
}

ReadResult<std::vector<ConvertRequest>> read_convert_requests(const json& value) {
  return read_list(value, read_convert_request);
}

ReadResult<MergeRequest> read_merge_request(const json& value) {
  auto opened = RecordFields::open(value, "MergeRequest", kMergeKeys, 2);
  if (!opened) return Err{std::move(opened).error()};
  const RecordFields& f = *opened;
  MergeRequest r;
  std::string error;
  bool ok = take(read_text_list(*f.get(0)), r.inputs, error) &&
            take(read_text(*f.get(1)), r.target, error) &&
            take(read_or(f.get(2), read_quality, Quality::Balanced), r.quality, error) &&
            take(read_nullable(f.get(3), read_u32), r.max_height, error) &&
            take(read_or(f.get(4), read_bool, false), r.hevc, error) &&
            take(read_nullable(f.get(5), read_u32), r.audio_kbps, error) &&
            take(read_or(f.get(6), read_bool, false), r.mute, error);
  if (!ok) return Err{std::move(error)};
  return r;
}

// Quality goes out as its text form and each absent optional as null, so all nine keys are always
// present.
json convert_request_json(const ConvertRequest& r) {
  json out = json::object();  // json keeps its keys in ascending byte order
  out["input"] = r.input;
  out["target"] = r.target;
  out["quality"] = quality_text(r.quality);
  out["maxHeight"] = optional_json(r.max_height);
  out["hevc"] = r.hevc;
  out["audioKbps"] = optional_json(r.audio_kbps);
  out["clipStart"] = optional_json(r.clip_start);
  out["clipEnd"] = optional_json(r.clip_end);
  out["mute"] = r.mute;
  return out;
}

json merge_request_json(const MergeRequest& r) {
  json out = json::object();
  out["inputs"] = r.inputs;
  out["target"] = r.target;
  out["quality"] = quality_text(r.quality);
  out["maxHeight"] = optional_json(r.max_height);
  out["hevc"] = r.hevc;
  out["audioKbps"] = optional_json(r.audio_kbps);
  out["mute"] = r.mute;
  return out;
}

}  // namespace tarvolin

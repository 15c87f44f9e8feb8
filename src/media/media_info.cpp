/*
 * Turns ffprobe's JSON into a MediaInfo and a MediaInfo into the page's JSON. Parsing is lenient:
 * members of the wrong type count as absent, sizes and durations may be JSON numbers or decimal
 * text, and only the first usable video stream and the first audio stream are read. The video
 * stream gives dimensions, frame rate and codec, with width and height swapped for a quarter-turn
 * rotation; the format object gives byte size, duration and container name. The result is an error
 * only when the text is not JSON or holds neither stream kind, and media_info_to_json writes
 * absent or non-finite values as null.
 */
#include "media/media_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "job.h"
#include "naming/output_names.h"

namespace tarvolin {

using nlohmann::json;

namespace {

// Null for a non-object or a missing key, so lookups can chain on unchecked JSON without throwing.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// An integer is a JSON number written without a fraction or an exponent.
bool is_integer(const json* value) {
  // Both integer kinds of the JSON library count; "2.0" and "1e3" are parsed as floats and are not
  // integers here.
  return value && (value->is_number_integer() || value->is_number_unsigned());
}

bool integer_equals(const json* value, int64_t expected) {
  if (!is_integer(value)) return false;
  // Unsigned values are compared as uint64 so that one above the int64 range never wraps; a
  // negative `expected` never equals one.
  if (value->is_number_unsigned())
    return expected >= 0 && value->get<uint64_t>() == uint64_t(expected);
  return value->get<int64_t>() == expected;
}

bool integer_at_least(const json* value, int64_t minimum) {
  if (!is_integer(value)) return false;
  // An unsigned value meets any negative minimum; otherwise the comparison stays in uint64 to
  // avoid wrapping.
  if (value->is_number_unsigned())
    return minimum < 0 || value->get<uint64_t>() >= uint64_t(minimum);
  return value->get<int64_t>() >= minimum;
}

// For the digits of a decimal outside a double's range ("1e400", "1e-400"): whether it lies
// above the range rather than below it, judged by the power of ten of its first non-zero digit.
bool above_double_range(std::string_view digits) {
  const size_t e = digits.find_first_of("eE");
  const std::string_view mantissa = digits.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view text = digits.substr(e + 1);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    auto read = std::from_chars(text.data(), text.data() + text.size(), exponent);
    // An exponent too large to read is capped at 2^40, still far beyond any digit count, and the
    // cap keeps lead + exponent from overflowing.
    if (read.ec == std::errc::result_out_of_range) exponent = int64_t(1) << 40;
    exponent = std::min(exponent, int64_t(1) << 40);
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  // `lead` is the power of ten of the first non-zero digit: "1e400" gives 0 + 400 > 0, above;
  // "0.001e-400" gives -3 - 400, below.
  const int64_t lead = first < point ? int64_t(point - first) - 1 : -int64_t(first - point);
  return lead + exponent > 0;
}

// A decimal floating-point text as a whole ("1234", "2.5", "-1e3", "inf", "nan"); no blanks and
// no "nan(…)" payload. A value beyond a double's range reads as an infinity, one below it as 0.
std::optional<double> parse_decimal(std::string_view text) {
  const bool negative = text.starts_with('-');
  // The sign is removed by hand so that a second sign ("--1", "+-1") is refused; "(" rules out the
  // nan(...) form that from_chars accepts.
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == '-' || text.find('(') != text.npos)
    return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Any trailing text rejects the whole string, where from_chars alone would stop at the first
  // character it cannot use.
  if (end != text.data() + text.size()) return std::nullopt;
  // On out of range from_chars leaves `value` unchanged, so the direction comes from the digits:
  // "1e400" becomes infinity, "1e-400" becomes 0.
  if (ec == std::errc::result_out_of_range)
    value = above_double_range(text) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (ec != std::errc())
    return std::nullopt;
  // The sign is applied last, so "-1e400" gives negative infinity and "-0" gives -0.0.
  return negative ? -value : value;
}

// A JSON number, or a text holding a decimal number.
std::optional<double> number_or_text(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return parse_decimal(value->get_ref<const std::string&>());
  return std::nullopt;
}

// Truncating, saturating conversion to a byte count.
uint64_t to_byte_count(const json& value, double number) {
  // An unsigned JSON integer keeps its exact value, which the double would round above 2^53.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // NaN and non-positive sizes become 0; 2^64 and above saturate, and any other value drops its
  // fraction.
  if (std::isnan(number) || number <= 0) return 0;
  if (number >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(number);
}

std::optional<uint32_t> dimension(const json& stream, std::string_view key) {
  const json* value = member(stream, key);
  // Negative, fractional or non-numeric dimensions are treated as absent.
  if (!integer_at_least(value, 0)) return std::nullopt;
  return static_cast<uint32_t>(value->is_number_unsigned() ? value->get<uint64_t>()
                                                           : uint64_t(value->get<int64_t>()));
}

bool is_still_image_codec(std::string_view codec) {
  return codec == "mjpeg" || codec == "png" || codec == "bmp" || codec == "gif" || codec == "webp";
}

bool is_usable_video(const json& stream) {
  const std::string* type = text_member(stream, "codec_type");
  if (!type || *type != "video") return false;
  const json* disposition = member(stream, "disposition");
  // A cover picture (attached_pic equal to 1) is never the video stream.
  if (disposition && integer_equals(member(*disposition, "attached_pic"), 1)) return false;
  const std::string* codec = text_member(stream, "codec_name");
  // A still-image codec counts as video only when duration_ts is an integer of at least 2.
  if (codec && is_still_image_codec(*codec))
    return integer_at_least(member(stream, "duration_ts"), 2);
  return true;
}

double rotation_of(const json& stream) {
  // The first side-data entry with a numeric rotation wins; next comes the "rotate" tag's text,
  // else 0.
  if (const json* side_data = member(stream, "side_data_list"); side_data && side_data->is_array())
    for (const json& entry : *side_data)
      if (const json* rotation = member(entry, "rotation"); rotation && rotation->is_number())
        return rotation->get<double>();
  if (const json* tags = member(stream, "tags"))
    if (const std::string* rotate = text_member(*tags, "rotate"))
      return parse_decimal(*rotate).value_or(0.0);
  return 0.0;
}

// Whether the rotation is an odd number of quarter turns.
bool is_quarter_turn(double rotation) {
  // -90 and 270 both give 90 % 180 = 90, a quarter turn, while 180 gives 0. Fractions are
  // truncated first, NaN counts as no turn, and huge values saturate.
  double magnitude = std::trunc(std::fabs(rotation));
  int64_t turns = 0;
  if (std::isnan(magnitude))
    turns = 0;
  else if (magnitude >= 9223372036854775807.0)
    turns = std::numeric_limits<int64_t>::max();
  else
    turns = static_cast<int64_t>(magnitude);
  return turns % 180 == 90;
}

void read_video(const json& stream, MediaInfo& info) {
  info.width = dimension(stream, "width");
  info.height = dimension(stream, "height");
  // The average rate is preferred; r_frame_rate is tried only when the average is missing or
  // unusable, as "0/0" is.
  const std::string* avg = text_member(stream, "avg_frame_rate");
  info.fps = parse_frame_rate(avg ? std::optional<std::string_view>(*avg) : std::nullopt);
  if (!info.fps) {
    const std::string* real = text_member(stream, "r_frame_rate");
    info.fps = parse_frame_rate(real ? std::optional<std::string_view>(*real) : std::nullopt);
  }
  // Swapped after reading, so a stream stored as 1920x1080 with rotation 90 reports 1080x1920.
  if (is_quarter_turn(rotation_of(stream))) std::swap(info.width, info.height);
  if (const std::string* codec = text_member(stream, "codec_name")) info.video_codec = *codec;
}

void read_format(const json& format, MediaInfo& info) {
  if (const json* size = member(format, "size"))
    if (auto number = number_or_text(size)) info.size_bytes = to_byte_count(*size, *number);
  // Only a finite positive duration is kept; text such as "N/A", or 0, leaves it unset.
  if (auto duration = number_or_text(member(format, "duration"));
      duration && std::isfinite(*duration) && *duration > 0)
    info.duration = duration;
  if (const std::string* name = text_member(format, "format_name")) info.format_name = *name;
}

// The non-template overload is chosen for optional<double>, mapping infinities and NaN to null
// because JSON has no such numbers.
nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

// "30000/1001" gives about 29.97; a text without a slash, or a rate that is not finite, not
// positive or above 240, is refused.
std::optional<double> parse_frame_rate(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  size_t slash = text->find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto numerator = parse_decimal(text->substr(0, slash));
  auto denominator = parse_decimal(text->substr(slash + 1));
  if (!numerator || !denominator) return std::nullopt;
  double value = *numerator / *denominator;
  if (!std::isfinite(value) || value <= 0 || value > 240) return std::nullopt;
  return value;
}

Result<MediaInfo, std::string> media_info_from_probe(std::string_view path,
                                                     std::string_view probe_json) {
  // Parsing without exceptions: invalid JSON comes back discarded and yields the not-media
  // message.
  json root = json::parse(probe_json, nullptr, false);
  if (root.is_discarded()) return Err{std::string(kNotMediaMessage)};
  MediaInfo info;
  info.path = std::string(path);
  info.name = display_name(path);
  const json* video = nullptr;
  const json* audio = nullptr;
  if (const json* streams = member(root, "streams"); streams && streams->is_array()) {
    // The scan continues past the first match so that video and audio may come from different
    // streams; only the first of each kind is kept, and an audio stream needs nothing but its
    // codec_type.
    for (const json& stream : *streams) {
      if (!video && is_usable_video(stream)) video = &stream;
      const std::string* type = text_member(stream, "codec_type");
      if (!audio && type && *type == "audio") audio = &stream;
    }
  }
  if (video) read_video(*video, info);
  if (audio)
    if (const std::string* codec = text_member(*audio, "codec_name")) info.audio_codec = *codec;
  if (const json* format = member(root, "format")) read_format(*format, info);
  // Format data was read above, but a probe with no video or audio stream still fails.
  if (!video && !audio) return Err{std::string(kNotMediaMessage)};
  info.has_video = video != nullptr;
  info.has_audio = audio != nullptr;
  return info;
}

nlohmann::ordered_json media_info_to_json(const MediaInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = info.path;
  out["name"] = info.name;
  write_size_bytes(out, info.size_bytes);
  out["duration"] = optional_json(info.duration);
  out["hasVideo"] = info.has_video;
  out["hasAudio"] = info.has_audio;
  out["width"] = optional_json(info.width);
  out["height"] = optional_json(info.height);
  out["fps"] = optional_json(info.fps);
  out["videoCodec"] = optional_json(info.video_codec);
  out["audioCodec"] = optional_json(info.audio_codec);
  out["formatName"] = optional_json(info.format_name);
  return out;
}

}  // namespace tarvolin

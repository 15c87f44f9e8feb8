/*
 * Reads, writes, normalises and loads the Settings record. Text goes through settings_from_text,
 * which rejects a leading byte order mark, parse errors and repeated field names;
 * settings_from_json then picks the object or array form. Both forms hand each value to read_field
 * by its position in kFields, starting from the defaults. load_settings falls back to the defaults
 * on any failure and normalises what it read, and serialize_settings writes the object form with
 * keys in kFields order. Quality texts and the enum share one order, so an index converts either
 * way.
 */
#include "settings.h"

#include <array>
#include <limits>

#include "repeated_keys.h"
#include "utf8.h"

namespace tarvolin {

namespace {

using json = nlohmann::json;
using Error = std::string;
template <class T>
using Read = Result<T, Error>;

// Indexed by the Quality value, so its order must match the enum's: High, Balanced, Small.
constexpr std::array<const char*, 3> kQualityTexts = {"high", "balanced", "small"};
// The field names in field order: the object keys and the positions of the array form.
constexpr std::array<std::string_view, 5> kFields = {"outputDir", "defaultQuality", "maxParallel",
                                                     "theme", "revealWhenDone"};

// A string value is shown with its quotes, so "x" where a boolean is expected gives: invalid type:
// string "x", expected a boolean. Other kinds show only their type name.
Error invalid_type(const json& value, std::string_view expected) {
  std::string shown = value.is_string() ? "string " + value.dump() : value.type_name();
  return "invalid type: " + shown + ", expected " + std::string(expected);
}

// Accepts whole numbers from 0 to 4294967295. Both 4294967296 and -1 fail with an invalid value
// error quoting the number, while 2.5 or "2" fail with an invalid type error.
Read<uint32_t> read_count(const json& value) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (value.is_number_unsigned()) {
    uint64_t n = value.get<uint64_t>();
    if (n > kMax) return Err{"invalid value: integer `" + value.dump() + "`, expected u32"};
    return static_cast<uint32_t>(n);
  }
  if (value.is_number_integer()) {  // signed storage: negative from the parser, any from code
    int64_t n = value.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > kMax)
      return Err{"invalid value: integer `" + value.dump() + "`, expected u32"};
    return static_cast<uint32_t>(n);
  }
  return Err{invalid_type(value, "u32")};
}

// Reads field number `index` of the record from `value` into `s`.
Status<Error> read_field(std::size_t index, const json& value, Settings& s) {
  // Index 4, and any higher index, falls to the default case.
  switch (index) {
    case 0:
      // Null clears the folder, so the record has no output folder.
      if (value.is_null()) {
        s.output_dir.reset();
      } else if (value.is_string()) {
        s.output_dir = value.get<std::string>();
      } else {
        return Err{invalid_type(value, "a string or null")};
      }
      return ok_unit;
    case 1: {
      if (!value.is_string()) return Err{invalid_type(value, "a quality text")};
      // The parse error's text becomes the field's error unchanged.
      auto q = quality_from_str(value.get_ref<const std::string&>());
      if (!q) return Err{std::move(q).error()};
      s.default_quality = *q;
      return ok_unit;
    }
    case 2: {
      auto n = read_count(value);
      if (!n) return Err{std::move(n).error()};
      s.max_parallel = *n;
      return ok_unit;
    }
    case 3:
      if (!value.is_string()) return Err{invalid_type(value, "a string")};
      s.theme = value.get<std::string>();
      return ok_unit;
    default:
      if (!value.is_boolean()) return Err{invalid_type(value, "a boolean")};
      s.reveal_when_done = value.get<bool>();
      return ok_unit;
  }
}

// Unknown keys are skipped and missing ones keep their default. The first field that fails ends
// the read with its error.
Read<Settings> read_object(const json& value) {
  Settings s = default_settings();
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (it.key() != kFields[i]) continue;
      if (auto r = read_field(i, it.value(), s); !r) return Err{std::move(r).error()};
    }
  }
  return s;
}

// Element i fills field i, so a shorter array leaves the later fields at their defaults. An empty
// array gives the defaults, and six elements fail.
Read<Settings> read_array(const json& value) {
  if (value.size() > kFields.size())
    return Err{"invalid length " + std::to_string(value.size()) + ", expected at most 5 elements"};
  Settings s = default_settings();
  for (std::size_t i = 0; i < value.size(); ++i)
    if (auto r = read_field(i, value[i], s); !r) return Err{std::move(r).error()};
  return s;
}

}  // namespace

const char* quality_text(Quality q) { return kQualityTexts[static_cast<int>(q)]; }

Result<Quality, std::string> quality_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kQualityTexts.size(); ++i)
    if (text == kQualityTexts[i]) return static_cast<Quality>(i);
  return Err{"unknown variant `" + std::string(text) +
             "`, expected one of `high`, `balanced`, `small`"};
}

Settings default_settings() { return Settings{}; }

// Clamps the count to 1..4, so 0 becomes 1 and 9 becomes 4. Any theme other than system, light or
// dark becomes system. An output folder that is empty after trimming white space is dropped.
Settings normalize_settings(Settings s) {
  if (s.max_parallel == 0) s.max_parallel = 1;
  if (s.max_parallel > 4) s.max_parallel = 4;
  if (s.theme != "system" && s.theme != "light" && s.theme != "dark") s.theme = "system";
  if (s.output_dir && trim_white_space(*s.output_dir).empty()) s.output_dir.reset();
  return s;
}

Result<Settings, std::string> settings_from_json(const nlohmann::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return Err{invalid_type(value, "struct Settings")};
}

Result<Settings, std::string> settings_from_text(std::string_view text) {
  // JSON has no byte order mark; the reader would skip one silently.
  if (text.starts_with("\xEF\xBB\xBF")) return Err{std::string("expected value at line 1 column 1")};
  json value;
  try {
    // The final true lets the parser throw on bad text, and the caught exception's message is
    // returned as the error.
    value = json::parse(text.begin(), text.end(), note_repeated_keys(), true);
  } catch (const json::exception& e) {
    return Err{std::string(e.what())};
  }
  // A field name given twice is refused before any field is read.
  if (auto dup = repeated_key(value, kFields)) return Err{"duplicate field `" + std::string(*dup) + "`"};
  return settings_from_json(value);
}

nlohmann::ordered_json settings_to_json(const Settings& s) {
  // ordered_json keeps keys in insertion order, which here is kFields order.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["outputDir"] = s.output_dir ? nlohmann::ordered_json(*s.output_dir) : nullptr;
  out["defaultQuality"] = quality_text(s.default_quality);
  out["maxParallel"] = s.max_parallel;
  out["theme"] = s.theme;
  out["revealWhenDone"] = s.reveal_when_done;
  return out;
}

std::string serialize_settings(const Settings& s) {
  // Texts read from JSON are valid UTF-8; replacing keeps a record built in code from throwing.
  return settings_to_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Settings load_settings(Database& db) {
  auto stored = db.read_setting(kSettingsKey);
  // Missing or unreadable stored text gives the defaults, and so does text that fails to read.
  // Only text that reads successfully is normalised.
  if (!stored || !stored->has_value()) return default_settings();
  auto settings = settings_from_text(**stored);
  if (!settings) return default_settings();
  return normalize_settings(std::move(*settings));
}

}  // namespace tarvolin

/*
 * Reads records out of parsed JSON values and words every failure in one style, such as "invalid
 * type: string \"x\", expected u32". note_repeated_keys is a parser callback that finds keys
 * repeated within an object and stores them in a hidden member of that object, which repeated_key
 * queries afterwards. RecordFields::open maps a record written as an object or as an array onto a
 * fixed list of keys. The read_* helpers then check one field value each.
 */
#include "record_reader.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>

namespace tarvolin {

using nlohmann::json;

namespace {

// A text as the reader quotes it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string float_text(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // A whole number would print without a point, so ".0" is added and 3.0 reads "3.0". Exponent
  // forms such as "1e+20" and the "nan" and "inf" texts are left alone, since they contain 'e' or
  // 'n'.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// The member that carries an object's repeated keys. No record has a key that begins with NUL.
constexpr std::string_view kRepeatedKeysMember{"\0repeated keys", 14};

// The value is quoted as parsed. For example, 4294967296 gives "invalid value: integer
// `4294967296`, expected u32".
std::string invalid_u32(const json& value) {
  return "invalid value: integer `" + value.dump() + "`, expected u32";
}

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return value.type_name();
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

json::parser_callback_t note_repeated_keys() {
  // One entry per object being parsed: the keys seen so far and those seen twice.
  struct Level {
    std::set<std::string> seen;
    std::vector<std::string> repeated;
  };
  // The levels are held through a shared pointer, so every copy of the returned callback works on
  // one stack. object_start pushes a level and object_end pops it, so each nested object counts
  // only its own keys.
  auto levels = std::make_shared<std::vector<Level>>();
  return [levels](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        levels->emplace_back();
        break;
      case json::parse_event_t::key:
        if (!levels->empty()) {
          Level& level = levels->back();
          const auto& key = parsed.get_ref<const std::string&>();
          if (!level.seen.insert(key).second) level.repeated.push_back(key);
        }
        break;
      case json::parse_event_t::object_end:
        if (!levels->empty()) {
          // At object_end `parsed` is the finished object. Its repeated keys go under a NUL-led
          // member name that no record key can equal.
          if (!levels->back().repeated.empty() && parsed.is_object())
            parsed[std::string(kRepeatedKeysMember)] = std::move(levels->back().repeated);
          levels->pop_back();
        }
        break;
      default:
        break;
    }
    return true;
  };
}

// Returns the first entry of the stored repeated list that is also one of `keys`. It returns
// nothing when the value is not an object or has no repeats.
std::optional<std::string_view> repeated_key(const json& object,
                                             std::span<const std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(kRepeatedKeysMember);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  for (const json& repeated : *it) {
    if (!repeated.is_string()) continue;
    for (std::string_view key : keys)
      if (repeated.get_ref<const std::string&>() == key) return key;
  }
  return std::nullopt;
}

// Each slot of fields_ matches keys by index, and the first `required` keys must be present. An
// object is matched by name: absent optional keys stay null, and members not in `keys` are
// ignored. An array is matched by position. With 3 keys and 2 required, an array of 2 leaves the
// third slot null. An array of 4 fails with "invalid length 4, expected struct R with 3 elements".
ReadResult<RecordFields> RecordFields::open(const json& value, std::string_view record,
                                            std::span<const std::string_view> keys,
                                            size_t required) {
  RecordFields fields;
  fields.fields_.assign(keys.size(), nullptr);
  if (value.is_object()) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (auto it = value.find(keys[i]); it != value.end()) fields.fields_[i] = &*it;
    for (size_t i = 0; i < required; ++i)
      if (!fields.fields_[i]) return Err{"missing field `" + std::string(keys[i]) + "`"};
    return fields;
  }
  if (value.is_array()) {
    if (value.size() < required || value.size() > keys.size())
      return Err{"invalid length " + std::to_string(value.size()) + ", expected struct " +
                 std::string(record) + " with " + std::to_string(keys.size()) + " elements"};
    for (size_t i = 0; i < value.size(); ++i) fields.fields_[i] = &value[i];
    return fields;
  }
  return Err{invalid_type(value, "struct " + std::string(record))};
}

ReadResult<std::string> read_text(const json& value) {
  if (!value.is_string()) return Err{invalid_type(value, "a string")};
  return value.get<std::string>();
}

ReadResult<uint32_t> read_u32(const json& value) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // A JSON integer arrives as either the unsigned or the signed kind, so both are range-checked. A
  // float such as 1.0 is a type error.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > kMax) return Err{invalid_u32(value)};
    return static_cast<uint32_t>(value.get<uint64_t>());
  }
  if (value.is_number_integer()) {
    int64_t n = value.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > kMax) return Err{invalid_u32(value)};
    return static_cast<uint32_t>(n);
  }
  return Err{invalid_type(value, "u32")};
}

ReadResult<double> read_f64(const json& value) {
  // Integers pass too and are converted to double.
  if (!value.is_number()) return Err{invalid_type(value, "f64")};
  return value.get<double>();
}

ReadResult<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return Err{invalid_type(value, "a boolean")};
  return value.get<bool>();
}

ReadResult<Quality> read_quality(const json& value) {
  // Only a string is accepted, and it is handed to quality_from_str, whose result is returned
  // unchanged.
  if (!value.is_string()) return Err{invalid_type(value, "string or map")};
  return quality_from_str(value.get_ref<const std::string&>());
}

ReadResult<std::vector<std::string>> read_text_list(const json& value) {
  return read_list(value, read_text);
}

}  // namespace tarvolin

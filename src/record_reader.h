#pragma once
// Reads a request record that arrives as a JSON object (by key) or a JSON array (by position),
// with the reader messages the page sees inside "invalid args …": "missing field `input`",
// "invalid type: string \"x\", expected u32", "invalid length 1, expected struct X with 9
// elements".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "repeated_keys.h"
#include "result.h"
#include "settings.h"

namespace tarvolin {

template <class T>
using ReadResult = Result<T, std::string>;

// The fields of one record, found by key or by position; absent fields are null pointers.
class RecordFields {
 public:
  // `keys` in record order; the first `required` of them must be present.
  static ReadResult<RecordFields> open(const nlohmann::json& value, std::string_view record,
                                       std::span<const std::string_view> keys, size_t required);
  const nlohmann::json* get(size_t index) const { return fields_[index]; }

 private:
  std::vector<const nlohmann::json*> fields_;
};

// How the JSON reader describes a value it did not expect: "integer `5`", "string \"a\"", "map".
std::string describe_json_value(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Typed readers of one present value.
ReadResult<std::string> read_text(const nlohmann::json& value);
ReadResult<uint32_t> read_u32(const nlohmann::json& value);
ReadResult<double> read_f64(const nlohmann::json& value);
ReadResult<bool> read_bool(const nlohmann::json& value);
ReadResult<Quality> read_quality(const nlohmann::json& value);
ReadResult<std::vector<std::string>> read_text_list(const nlohmann::json& value);

// A JSON array whose every element reads with `read`; the first failure is the error.
template <class T>
ReadResult<std::vector<T>> read_list(const nlohmann::json& value,
                                     ReadResult<T> (*read)(const nlohmann::json&)) {
  if (!value.is_array()) return Err{invalid_type(value, "a sequence")};
  std::vector<T> items;
  items.reserve(value.size());
  for (const nlohmann::json& item : value) {
    auto one = read(item);
    if (!one) return Err{std::move(one).error()};
    items.push_back(std::move(one).value());
  }
  return items;
}

// An absent field, or one holding null, reads as nothing; otherwise `read` decides.
template <class T>
ReadResult<std::optional<T>> read_nullable(const nlohmann::json* value,
                                           ReadResult<T> (*read)(const nlohmann::json&)) {
  if (!value || value->is_null()) return std::optional<T>();
  auto result = read(*value);
  if (!result) return Err{std::move(result).error()};
  return std::optional<T>(std::move(result).value());
}

// An absent field takes `fallback`; a present one (null included) must read.
template <class T>
ReadResult<T> read_or(const nlohmann::json* value, ReadResult<T> (*read)(const nlohmann::json&),
                      T fallback) {
  if (!value) return fallback;
  return read(*value);
}

}  // namespace tarvolin

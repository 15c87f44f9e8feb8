#pragma once
// Repeated keys of JSON objects, which the parsed value no longer shows.

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvolin {

// A JSON object keeps one member per key, the last one; a record whose reader refuses a repeated
// key learns of it from a parse run with this callback, which lists under a member of its own the
// keys each object's text repeated, in the order the repeats appeared.
nlohmann::json::parser_callback_t note_repeated_keys();
// The first key repeated in `object`'s text that is one of `keys` (none for an array or a value
// parsed without the callback above).
std::optional<std::string_view> repeated_key(const nlohmann::json& object,
                                             std::span<const std::string_view> keys);

}  // namespace tarvolin

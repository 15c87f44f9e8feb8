#pragma once
// The user's settings: stored as one JSON text under "app.settings", normalised on every load
// and save. The back end uses outputDir and maxParallel; the front end applies the rest.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_error.h"
#include "database.h"

namespace tarvolin {

enum class Quality { High, Balanced, Small };
const char* quality_text(Quality q);
// "high", "balanced" or "small"; any other text is an error naming the three.
Result<Quality, std::string> quality_from_str(std::string_view text);

struct Settings {
  std::optional<std::string> output_dir;
  Quality default_quality = Quality::Balanced;
  uint32_t max_parallel = 2;
  std::string theme = "system";
  bool reveal_when_done = false;
  bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsKey = "app.settings";

Settings default_settings();
Settings normalize_settings(Settings s);
// Reads a Settings from a JSON value (object or array form); the error is the reader's message.
Result<Settings, std::string> settings_from_json(const nlohmann::json& value);
// Reads a stored text: a JSON value followed by nothing but white space.
Result<Settings, std::string> settings_from_text(std::string_view text);
// The compact stored form, keys in field order.
std::string serialize_settings(const Settings& s);
nlohmann::ordered_json settings_to_json(const Settings& s);
// The current settings; every problem falls back to the defaults.
Settings load_settings(Database& db);

}  // namespace tarvolin

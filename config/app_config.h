#pragma once
// The application configuration compiled into the program: who the program is, its one window,
// which shell facilities the page may call, and where the front end is loaded from.

#include <array>
#include <string>
#include <string_view>

#include "result.h"

namespace tarvolin {

struct WindowConfig {
  std::string_view label;       // the capability names the window by it
  std::string_view start_page;  // a path of the embedded assets
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
};

// What a window's page may call of the shell itself. Listening to back-end events needs no
// call; the program's own commands are not subject to it.
struct Capability {
  std::string_view window;
  std::array<std::string_view, 3> facilities;

  bool grants(std::string_view window_label, std::string_view facility) const;
};

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  SemanticVersion semver;
  std::string_view identifier;  // names the per-user data folder
  std::string_view dev_url;     // the front end's development server
  WindowConfig window;
  Capability capability;
  std::string_view icon_png;  // the product icon, set on the window

  // The page the window opens: the embedded start page under our own scheme, or the
  // development server in builds made for front-end work.
  std::string start_url() const;
};

// Our own URI scheme and host; every embedded asset is served below it.
inline constexpr std::string_view kAssetScheme = "tarvolin";
inline constexpr std::string_view kAssetOrigin = "tarvolin://localhost";

// Builds and checks the configuration (version, start page, icon); the error says what is wrong.
Result<AppConfig, std::string> build_app_config();

// Reads "MAJOR.MINOR.PATCH" with an optional "-pre" or "+build" tail.
Result<SemanticVersion, std::string> parse_semver(std::string_view text);

}  // namespace tarvolin

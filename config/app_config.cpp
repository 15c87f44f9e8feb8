/*
 * Builds the compiled-in configuration and checks it before use. build_app_config fills the fixed
 * values, parses the version with parse_semver, and then requires the start page among the
 * embedded assets and a non-empty icon. parse_semver cuts off any tail from the first "-" or "+",
 * then reads three dot-separated decimals with parse_number. parse_number refuses empty parts,
 * stray characters, leading zeros and values that overflow unsigned.
 */
#include "config/app_config.h"

#include <algorithm>
#include <charconv>

#include "config/assets.h"

namespace tarvolin {

namespace {

constexpr std::string_view kVersion = "0.1.0";

AppConfig fixed_config() {
  AppConfig c;
  c.product_name = "Tarvolin";
  c.version = kVersion;
  c.identifier = "app.tarvolin.desktop";
  c.dev_url = "http://localhost:1421";
  c.window = WindowConfig{"main", "index.html", "Tarvolin", 1040, 720, 820, 560, true};
  c.capability = Capability{"main", {"shell:dialog.open", "shell:opener.open", "shell:opener.reveal"}};
  c.icon_png = embedded_icon_png();
  return c;
}

Result<unsigned, std::string> parse_number(std::string_view part, std::string_view whole) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // "0" alone is accepted; "01" is refused.
  bool leading_zero = part.size() > 1 && part.front() == '0';
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || leading_zero) {
    return Err{"invalid version \"" + std::string(whole) + "\""};
  }
  return value;
}

}  // namespace

// True only when the label names the capability's window and the facility is one of its listed
// three.
bool Capability::grants(std::string_view window_label, std::string_view facility) const {
  return window_label == window &&
         std::find(facilities.begin(), facilities.end(), facility) != facilities.end();
}

Result<SemanticVersion, std::string> parse_semver(std::string_view text) {
  const std::string_view core = text.substr(0, text.find_first_of("-+"));
  // A tail marker with nothing after it, such as "1.2.3-", is refused.
  if (core.size() + 1 == text.size()) return Err{"invalid version \"" + std::string(text) + "\""};
  unsigned parts[3];
  size_t begin = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? core.find('.', begin) : core.size();
    if (end == std::string_view::npos) return Err{"invalid version \"" + std::string(text) + "\""};
    auto n = parse_number(core.substr(begin, end - begin), text);
    if (!n) return Err{std::move(n).error()};
    parts[i] = *n;
    begin = end + 1;
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

std::string AppConfig::start_url() const {
#ifdef TARVOLIN_UI_DEV_SERVER
  std::string url(dev_url);
#else
  std::string url(kAssetOrigin);
#endif
  url += '/';
  url += window.start_page;
  return url;
}

Result<AppConfig, std::string> build_app_config() {
  AppConfig config = fixed_config();
  auto semver = parse_semver(config.version);
  if (!semver) return Err{std::move(semver).error()};
  config.semver = *semver;
  if (!find_asset(config.window.start_page)) {
    return Err{"the start page \"" + std::string(config.window.start_page) +
               "\" is not among the embedded assets"};
  }
  if (config.icon_png.empty()) return Err{std::string("the product icon is missing")};
  return config;
}

}  // namespace tarvolin

/*
 * Checks the built app configuration: its fixed window sizes and start URL, which shell facilities
 * the capability grants to which window, and which version strings parse_semver accepts or
 * refuses.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(AppConfig, HoldsTheProgramAndItsOneWindow) {
  auto config = build_app_config();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->product_name, "Tarvolin");
  EXPECT_EQ(config->version, "0.1.0");
  EXPECT_EQ(config->semver.major, 0u);
  EXPECT_EQ(config->semver.minor, 1u);
  EXPECT_EQ(config->semver.patch, 0u);
  EXPECT_EQ(config->identifier, "app.tarvolin.desktop");
  EXPECT_EQ(config->dev_url, "http://localhost:1421");
  const WindowConfig& w = config->window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tarvolin");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1040, 720));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(820, 560));
  EXPECT_TRUE(w.resizable);
  // The start URL is the custom scheme's index page, not dev_url.
  EXPECT_EQ(config->start_url(), "tarvolin://localhost/index.html");
  // The icon is a PNG.
  EXPECT_EQ(config->icon_png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
}

TEST(Capability, GrantsTheOpenDialogAndTheOpenerToTheMainWindowOnly) {
  auto config = build_app_config();
  ASSERT_TRUE(config.ok());
  const Capability& cap = config->capability;
  struct Case {
    const char* window;
    const char* facility;
    bool granted;
  };
  // Only the three exact names pass, and only for the main window. A near name, a bare prefix, a
  // trailing space or another window label is refused.
  const Case cases[] = {
      {"main", "shell:dialog.open", true},
      {"main", "shell:opener.open", true},
      {"main", "shell:opener.reveal", true},
      {"main", "shell:dialog.save", false},
      {"main", "shell:dialog.message", false},
      {"main", "shell:opener.open_url", false},
      {"main", "shell:", false},
      {"main", "shell:dialog.open ", false},
      {"other", "shell:dialog.open", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cap.grants(c.window, c.facility), c.granted) << c.window << " " << c.facility;
  }
}

TEST(SemanticVersion, ReadsThreeNumbersWithAnOptionalTail) {
  struct Case {
    const char* text;
    bool ok;
    unsigned major, minor, patch;
  };
  // Refused: leading zeros, missing or extra parts, a non-number, a sign, and an empty tail after
  // the hyphen. A hyphen or plus tail after three numbers is accepted and does not change the
  // numbers.
  const Case cases[] = {
      {"0.1.0", true, 0, 1, 0},       {"12.34.56", true, 12, 34, 56},
      {"1.2.3-beta.1", true, 1, 2, 3}, {"1.2.3+build", true, 1, 2, 3},
      {"1.2", false, 0, 0, 0},        {"1.2.3.4", false, 0, 0, 0},
      {"1..3", false, 0, 0, 0},       {"01.2.3", false, 0, 0, 0},
      {"1.2.x", false, 0, 0, 0},      {"", false, 0, 0, 0},
      {"1.2.3-", false, 0, 0, 0},     {"-1.2.3", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto v = parse_semver(c.text);
    // The ASSERT stops at the first case whose outcome differs, so the checks below never read a
    // failed result.
    ASSERT_EQ(v.ok(), c.ok) << c.text;
    if (!c.ok) {
      // Every refusal uses one message form that quotes the whole input.
      EXPECT_EQ(v.error(), std::string("invalid version \"") + c.text + "\"");
      continue;
    }
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
  }
}

}  // namespace
}  // namespace tarvolin

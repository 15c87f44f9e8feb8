#include "config/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

const fs::path kDist = fs::path(TARVOLIN_SOURCE_DIR) / "ui" / "dist";

// The table was generated from ui/dist as it was at build time; the test runs after the build.
TEST(Assets, ServeEveryFileOfTheFrontEndBuildByteForByte) {
  if (!fs::is_directory(kDist)) GTEST_SKIP() << "ui/dist is not built";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    const std::string request = "/" + fs::relative(entry.path(), kDist).generic_string();
    auto asset = find_asset(request);
    ASSERT_TRUE(asset.has_value()) << request;
    EXPECT_EQ(asset->bytes, testing::read_file(entry.path())) << request;
    EXPECT_EQ(asset->mime, mime_type_for(request));
    ++files;
  }
  EXPECT_GE(files, 2);  // the start page and at least its script
}

TEST(Assets, WithoutAFrontEndBuildTheStartPageSaysSo) {
  if (fs::is_directory(kDist)) GTEST_SKIP() << "ui/dist is built";
  auto page = find_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->bytes.find("front end was not built"), std::string::npos);
}

TEST(Assets, RequestPathsAreNormalisedBeforeLookup) {
  auto start = find_asset("/index.html");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->mime, "text/html");
  for (const char* alias : {"/", "", "index.html", "//index.html", "/index.html?token=1#x",
                            "/%69ndex.html", "/?a=b"}) {
    auto asset = find_asset(alias);
    ASSERT_TRUE(asset.has_value()) << alias;
    EXPECT_EQ(asset->bytes, start->bytes) << alias;
  }
  for (const char* missing : {"/nope.js", "/index.html/", "/INDEX.HTML", "/../index.html",
                              "/%", "/index.htm%6"}) {
    EXPECT_FALSE(find_asset(missing).has_value()) << missing;
  }
}

TEST(Assets, MimeTypesAreExact) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DK4BWo8Y.css", "text/css"},
      {"/assets/index-kr6nnCpP.js", "text/javascript"},
      {"/a/worker.mjs", "text/javascript"},
      {"/logo.PNG", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/photo.jpeg", "image/jpeg"},
      {"/font.woff2", "font/woff2"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace tarvolin

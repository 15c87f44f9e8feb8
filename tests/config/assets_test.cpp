/*
 * Checks that the embedded front-end table matches the files it came from. Also checks the
 * fallback page embedded when there is no build, and how find_asset and mime_type_for treat
 * request paths.
 */
#include "config/assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

const fs::path kDist = fs::path(TARVOLIN_SOURCE_DIR) / "ui" / "dist";

// The table was generated from ui/dist as it was at build time; the test runs after the build.
TEST(Assets, ServeEveryFileOfTheFrontEndBuildByteForByte) {
  ASSERT_TRUE(fs::is_directory(kDist))
      << "ui/dist is not built: run `npm ci && npm run build` in ui/ before building";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    // Each file is asked for as a root-relative path with forward slashes: assets/app.js under
    // dist becomes /assets/app.js.
    const std::string request = "/" + fs::relative(entry.path(), kDist).generic_string();
    auto asset = find_asset(request);
    ASSERT_TRUE(asset.has_value()) << request;
    EXPECT_EQ(asset->bytes, testing::read_file(entry.path())) << request;
    EXPECT_EQ(asset->mime, mime_type_for(request));
    ++files;
  }
  EXPECT_GE(files, 2);  // the start page and at least its script
}

// The bytes of one C++ string literal sequence ("…" "…"), octal escapes as the tool writes them.
std::string literal_bytes(const std::string& source, size_t& pos) {
  std::string bytes;
  for (;;) {
    while (pos < source.size() && (source[pos] == ' ' || source[pos] == '\n')) ++pos;
    if (pos >= source.size() || source[pos] != '"') return bytes;
    for (++pos; pos < source.size() && source[pos] != '"'; ++pos) {
      if (source[pos] != '\\') {
        bytes += source[pos];
        continue;
      }
      // A backslash is always read with the next three characters as octal, so \101 gives byte 65.
      bytes += static_cast<char>(std::stoi(source.substr(pos + 1, 3), nullptr, 8));
      pos += 3;
    }
    // Steps past the closing quote before looking for the next literal.
    ++pos;
  }
}

// A build without ui/dist still starts: the tool then embeds a page that says what is missing.
TEST(Assets, WithoutAFrontEndBuildTheStartPageSaysSo) {
  testing::TempDir dir;
  const fs::path tool = fs::path(TARVOLIN_BINARY_DIR) / "embed_assets";
  ASSERT_TRUE(fs::exists(tool)) << tool << " is not built";
  const fs::path table = dir / "table.cpp";
  // Each path is single-quoted for the shell. no-dist is never created inside the fresh temp
  // folder, so the tool embeds its fallback page.
  const std::string command = "'" + tool.string() + "' '" + table.string() + "' '" +
                              (dir / "no-dist").string() + "' '" + TARVOLIN_SOURCE_DIR +
                              "/config/icons/icon.png'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string source = testing::read_file(table);
  // The fallback page's compressed bytes follow the /index.html key in the generated table.
  size_t pos = source.find("\"/index.html\"sv,");
  ASSERT_NE(pos, std::string::npos) << source.substr(0, 400);
  pos += std::string("\"/index.html\"sv,").size();
  const std::string packed = literal_bytes(source, pos);
  // The page must fit in 4096 bytes. size starts as the buffer's capacity and comes back as the
  // decompressed length.
  std::string page(4096, '\0');
  size_t size = page.size();
  ASSERT_EQ(BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()),
                                    &size, reinterpret_cast<uint8_t*>(page.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  page.resize(size);
  EXPECT_NE(page.find("front end was not built"), std::string::npos) << page;
}

TEST(Assets, RequestPathsAreNormalisedBeforeLookup) {
  auto start = find_asset("/index.html");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->mime, "text/html");
  // Extra or missing leading slashes, a query, a fragment and percent escapes all resolve to the
  // start page; an empty path or a bare slash means index.html.
  for (const char* alias : {"/", "", "index.html", "//index.html", "/index.html?token=1#x",
                            "/%69ndex.html", "/?a=b"}) {
    auto asset = find_asset(alias);
    ASSERT_TRUE(asset.has_value()) << alias;
    EXPECT_EQ(asset->bytes, start->bytes) << alias;
  }
  // Case is kept and a trailing slash is not stripped. A dot segment or a broken percent escape
  // also finds nothing.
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

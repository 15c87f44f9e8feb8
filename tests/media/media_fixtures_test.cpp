// The generated media files are shared between test runs: one that a failed run left damaged
// must be made again, not trusted because its marker is there.
#include <gtest/gtest.h>

#include <functional>

#include "media/media_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The fixtures as the tests use them: the media readable with their streams and lengths, the
// others with their content.
void expect_sound(const MediaFixtures& f) {
  auto with_audio = ffprobe_output(f.with_audio);
  ASSERT_TRUE(with_audio);
  EXPECT_EQ(with_audio->video_codec, "h264");
  EXPECT_EQ(with_audio->audio_codec, "aac");
  EXPECT_NEAR(with_audio->duration, 2, 0.1);
  auto silent = ffprobe_output(f.silent);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->width, 320);
  EXPECT_EQ(silent->audio_codec, std::nullopt);
  EXPECT_NEAR(silent->duration, 2, 0.1);
  EXPECT_EQ(fs::file_size(f.truncated), 3000u);
  EXPECT_EQ(read_file(f.text), "just some words\n");
}

TEST(MediaFixtures, ADamagedSetIsMadeAgain) {
  TempDir dir;
  const MediaFixtures f = prepare_media_fixtures(dir.path());
  expect_sound(f);
  const fs::path marker = dir / "complete";
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool made_again;
  } cases[] = {
      {"nothing damaged", [] {}, false},
      {"a file cut short", [&] { fs::resize_file(f.with_audio, 3000); }, true},
      {"a file gone", [&] { fs::remove(f.silent); }, true},
      {"a file changed, its size kept", [&] { write_file(f.text, "just some w0rds\n"); }, true},
      {"an older marker that records nothing", [&] { write_file(marker, ""); }, true},
      {"no marker", [&] { fs::remove(marker); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The GIF is damaged by no row: it is written again only when the whole set is made again.
    const auto before = fs::last_write_time(f.gif);
    c.damage();
    const MediaFixtures again = prepare_media_fixtures(dir.path());
    EXPECT_EQ(fs::last_write_time(f.gif) != before, c.made_again);
    expect_sound(again);
  }
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks the table of output targets: lookup by exact id, the audio flag, the rule that every id
 * equals its extension, the fixed sets that heights and audio bit rates must belong to, and the
 * capabilities JSON, field by field and in table order.
 */
#include "media/formats.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(Formats, TargetLookupIsExact) {
  ASSERT_NE(find_media_target("ogg"), nullptr);
  EXPECT_EQ(find_media_target("ogg")->label, "OGG (Vorbis)");
  EXPECT_TRUE(find_media_target("ogg")->audio);
  EXPECT_FALSE(find_media_target("gif")->audio);
  // Lookup is case- and space-sensitive; an empty or unknown id gives nullptr instead of a nearest
  // match.
  for (const char* id : {"MP4", " mp4", "mp4 ", "", "hevc"})
    EXPECT_EQ(find_media_target(id), nullptr) << id;
  for (const MediaTarget& t : kMediaTargets) EXPECT_EQ(t.id, t.ext);
}

// A height must be one of the listed values (1000 is not). Bit rates keep the bounds 32 and 512,
// and drop 31 and 513.
TEST(Formats, HeightsAndBitRatesOutsideTheirSetsAreDropped) {
  EXPECT_EQ(allowed_height(1080), 1080u);
  EXPECT_EQ(allowed_height(1000), std::nullopt);
  EXPECT_EQ(allowed_height(std::nullopt), std::nullopt);
  EXPECT_EQ(allowed_audio_kbps(32), 32u);
  EXPECT_EQ(allowed_audio_kbps(512), 512u);
  EXPECT_EQ(allowed_audio_kbps(31), std::nullopt);
  EXPECT_EQ(allowed_audio_kbps(513), std::nullopt);
}

// nlohmann's default json keeps object keys sorted, which is why each target prints as id, ext,
// kind, label and "heights" comes before "hevc".
TEST(Formats, CapabilitiesReply) {
  EXPECT_EQ(capabilities_json().dump(),
            R"j({"targets":[)j"
            R"j({"id":"mp4","ext":"mp4","kind":"video","label":"MP4"},)j"
            R"j({"id":"mkv","ext":"mkv","kind":"video","label":"MKV"},)j"
            R"j({"id":"webm","ext":"webm","kind":"video","label":"WebM"},)j"
            R"j({"id":"mov","ext":"mov","kind":"video","label":"MOV"},)j"
            R"j({"id":"gif","ext":"gif","kind":"video","label":"GIF"},)j"
            R"j({"id":"mp3","ext":"mp3","kind":"audio","label":"MP3"},)j"
            R"j({"id":"m4a","ext":"m4a","kind":"audio","label":"M4A (AAC)"},)j"
            R"j({"id":"wav","ext":"wav","kind":"audio","label":"WAV"},)j"
            R"j({"id":"flac","ext":"flac","kind":"audio","label":"FLAC"},)j"
            R"j({"id":"opus","ext":"opus","kind":"audio","label":"Opus"},)j"
            R"j({"id":"ogg","ext":"ogg","kind":"audio","label":"OGG (Vorbis)"}],)j"
            R"j("heights":[240,360,480,720,1080,1440,2160],"hevc":false})j");
}

}  // namespace
}  // namespace tarvolin

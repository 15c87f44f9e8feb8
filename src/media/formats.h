#pragma once
// The media output formats, the allowed output heights, and the reply of `capabilities` that
// tells the page about both.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvolin {

// One output format: the id a request names, the file extension, the label shown to the user
// (also used in messages), whether it is an audio format, and the ffmpeg muxer that the
// extension would choose (ffmpeg writes into a descriptor whose path has no extension).
struct MediaTarget {
  std::string_view id;
  std::string_view ext;
  std::string_view label;
  bool audio = false;
  std::string_view muxer;
};

inline constexpr std::array<MediaTarget, 11> kMediaTargets{{
    {"mp4", "mp4", "MP4", false, "mp4"},
    {"mkv", "mkv", "MKV", false, "matroska"},
    {"webm", "webm", "WebM", false, "webm"},
    {"mov", "mov", "MOV", false, "mov"},
    {"gif", "gif", "GIF", false, "gif"},
    {"mp3", "mp3", "MP3", true, "mp3"},
    {"m4a", "m4a", "M4A (AAC)", true, "ipod"},
    {"wav", "wav", "WAV", true, "wav"},
    {"flac", "flac", "FLAC", true, "flac"},
    {"opus", "opus", "Opus", true, "opus"},
    {"ogg", "ogg", "OGG (Vorbis)", true, "ogg"},
}};

// The output heights a request may ask for; any other maximum height is ignored.
inline constexpr std::array<uint32_t, 7> kAllowedHeights{240, 360, 480, 720, 1080, 1440, 2160};

// The row whose id equals `id` byte for byte, or nothing.
const MediaTarget* find_media_target(std::string_view id);

// The height when it is one of the allowed heights, else nothing.
std::optional<uint32_t> allowed_height(std::optional<uint32_t> height);
// The bit rate in kbit/s when it lies in 32..512, else nothing.
std::optional<uint32_t> allowed_audio_kbps(std::optional<uint32_t> kbps);

// The reply of `capabilities`: {"targets":[{id,ext,kind,label}…],"heights":[…],"hevc":false}.
nlohmann::ordered_json capabilities_json();

}  // namespace tarvolin

#pragma once
// PNG and JPEG in and out: 8-bit RGBA images decoded from a file under a memory budget, and
// encoded into a file through a small write buffer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "result.h"

namespace tarvolin {

// What one decoded image may take, its pixels and the decoder's own allocations together.
inline constexpr size_t kImageDecodeBudget = size_t{512} * 1024 * 1024;

// 8-bit RGBA pixels, rows of 4 × width bytes without gaps.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a PNG file of any colour type and depth to 8-bit RGBA. Refuses, before decoding, an
// image whose pixels would exceed `budget`. The error is the decoder's or the system's text.
Result<RgbaImage, std::string> decode_png_file(const std::filesystem::path& path,
                                               size_t budget = kImageDecodeBudget);
// Decodes a JPEG file (grey, colour) to 8-bit RGBA, within `budget` like decode_png_file.
Result<RgbaImage, std::string> decode_jpeg_file(const std::filesystem::path& path,
                                                size_t budget = kImageDecodeBudget);

// A view of 8-bit RGBA pixels with a row stride in bytes (at least 4 × width).
struct RgbaView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
};

// Writes a PNG (8-bit RGBA) into `file` and closes it: zlib's default compression, no row
// filters. The error is the encoder's or the system's text (a full disk says so).
Status<std::string> encode_png_file(const RgbaView& image, OutputFile& file);
// Writes a baseline JPEG at `quality` from the RGB channels (alpha is dropped), then closes.
Status<std::string> encode_jpeg_file(const RgbaView& image, OutputFile& file, int quality);

// The same encoders into memory, for pictures embedded in other documents.
Result<std::vector<uint8_t>, std::string> encode_png(const RgbaView& image);
// Opaque 8-bit pixels, rows without gaps: grey (1 channel) or red-green-blue (3 channels).
Result<std::vector<uint8_t>, std::string> encode_png_opaque(const uint8_t* pixels,
                                                            uint32_t width, uint32_t height,
                                                            int channels);

}  // namespace tarvolin

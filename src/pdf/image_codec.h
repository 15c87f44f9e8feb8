#pragma once
// PNG and JPEG in and out: 8-bit RGBA pictures decoded, under a memory budget, into a buffer
// the caller provides, and encoded into bytes in memory, which the caller writes out or embeds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "result.h"

namespace tarvolin {

// What one decoded image may take, its pixels and the decoder's own allocations together.
inline constexpr size_t kImageDecodeBudget = size_t{512} * 1024 * 1024;
// The most a PNG decoder keeps of a file's ancillary chunks. Those that only describe the picture
// (text, colour profile, Exif, suggested palettes) are passed over as they are read, whatever
// their size; the rest are a few bytes each in a sound file.
inline constexpr size_t kPngChunkCache = size_t{8} * 1024 * 1024;

// A PNG or JPEG whose header is read: its pixel size is known before anything is decoded, so
// the caller chooses where the pixels go and no second copy of them is needed.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // What decoding holds at its peak besides the pixels it writes and a few fixed tables: the
  // rows it works on, and for a JPEG of several scans every block's coefficients.
  uint64_t working_bytes() const { return working_; }
  // Decodes the picture as 8-bit RGBA rows without gaps into `out`, which holds exactly
  // 4 × width × height bytes. Called once.
  virtual Status<std::string> decode_rgba(uint8_t* out, size_t size) = 0;
  // Whether the last failure was the decoder's own allocation being refused.
  virtual bool out_of_memory() const = 0;

 protected:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint64_t working_ = 0;
};
using ImageDecoderPtr = std::unique_ptr<ImageDecoder>;

// A PNG of any colour type and depth, read through a buffer of 8192 bytes. Refuses, before
// decoding, an image whose pixels and working rows would exceed `budget`; the chunks the decoder
// keeps besides come out of the rest of it, up to kPngChunkCache. The error is the decoder's or
// the system's text.
Result<ImageDecoderPtr, std::string> open_png_file(const std::filesystem::path& path,
                                                   size_t budget = kImageDecodeBudget);
// A JPEG of any colour space cameras, scanners and print tools write (grey, YCbCr, RGB, CMYK,
// YCCK), within `budget` like open_png_file, read through a buffer of 8192 bytes as it is
// decoded. A file that ends before its picture does is refused.
Result<ImageDecoderPtr, std::string> open_jpeg_file(const std::filesystem::path& path,
                                                    size_t budget = kImageDecodeBudget);
// The same decoders over bytes in memory, which must outlive the decoder; a JPEG's bytes count
// against the budget.
Result<ImageDecoderPtr, std::string> open_png_bytes(const uint8_t* data, size_t size,
                                                    size_t budget = kImageDecodeBudget);
Result<ImageDecoderPtr, std::string> open_jpeg_bytes(const uint8_t* data, size_t size,
                                                     size_t budget = kImageDecodeBudget);

// A view of 8-bit RGBA pixels with a row stride in bytes (at least 4 × width).
struct RgbaView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
};

// Encoders into memory: PNG (8-bit RGBA) with the encoder's default compression and row
// filters, and baseline JPEG at `quality` from the RGB channels (alpha is dropped).
Result<std::vector<uint8_t>, std::string> encode_png(const RgbaView& image);
Result<std::vector<uint8_t>, std::string> encode_jpeg(const RgbaView& image, int quality);
// Opaque 8-bit pixels, rows without gaps: grey (1 channel) or red-green-blue (3 channels).
Result<std::vector<uint8_t>, std::string> encode_png_opaque(const uint8_t* pixels,
                                                            uint32_t width, uint32_t height,
                                                            int channels);

}  // namespace tarvolin

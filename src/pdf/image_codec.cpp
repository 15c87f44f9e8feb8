#include "pdf/image_codec.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/sys_error.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

struct TjBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~TjBuffer() {
    if (data) tjFree(data);
  }
};

std::string spng_text(int code) { return spng_strerror(code); }

// A PNG for the decoder's stream, from a file read through an 8192-byte buffer or from bytes in
// memory, with the chunks that only describe the picture left out: text, colour profiles, Exif
// and suggested palettes. The pixels never depend on them, and the decoder would keep each one
// whole in memory, where a file may carry any amount of them.
class PngSource {
 public:
  explicit PngSource(InputFile file) : file_(std::move(file)), buffer_(8192) {}
  PngSource(const uint8_t* data, size_t size) : memory_(data), memory_size_(size) {}

  // Exactly `length` bytes of the stream, or SPNG_IO_EOF / SPNG_IO_ERROR.
  int read(uint8_t* out, size_t length) {
    while (length > 0) {
      if (header_at_ < header_size_) {
        const size_t take = std::min(length, header_size_ - header_at_);
        std::copy_n(header_ + header_at_, take, out);
        header_at_ += take;
        out += take;
        length -= take;
        continue;
      }
      if (passing_ == 0 && !plain_) {
        if (int rc = next_chunk()) return rc;
        continue;
      }
      const size_t want =
          plain_ ? length : static_cast<size_t>(std::min<uint64_t>(length, passing_));
      size_t got = 0;
      if (int rc = raw(out, want, got)) return rc;
      if (got == 0) return SPNG_IO_EOF;
      if (!plain_) passing_ -= got;
      out += got;
      length -= got;
    }
    return 0;
  }

  int error = 0;  // the system's error number of a failed read

 private:
  static constexpr uint32_t kLargestChunk = 0x7fffffff;

  static bool describes_only(const uint8_t* type) {
    static constexpr const char* kTypes[] = {"tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "sPLT"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return std::equal(type, type + 4, t); });
  }

  // At a chunk's start: reads its length and type, and either passes the chunk on or, when it
  // only describes the picture, skips it. The signature and the first chunk (the header) always
  // pass; after the end chunk, or a length no PNG has, the rest passes as it is, for the decoder
  // to judge.
  int next_chunk() {
    // The signature and a chunk's length and type are eight bytes each.
    size_t got = 0;
    if (int rc = raw(header_, sizeof header_, got)) return rc;
    header_size_ = got;
    header_at_ = 0;
    if (got < sizeof header_) plain_ = true;
    if (!signature_passed_ || plain_) {
      signature_passed_ = true;
      return 0;
    }
    const uint32_t length = uint32_t{header_[0]} << 24 | uint32_t{header_[1]} << 16 |
                            uint32_t{header_[2]} << 8 | header_[3];
    if (length > kLargestChunk || std::equal(header_ + 4, header_ + 8, "IEND")) plain_ = true;
    if (!plain_ && chunks_ > 0 && describes_only(header_ + 4)) {
      header_size_ = 0;
      return skip(uint64_t{length} + 4);  // its data and checksum
    }
    ++chunks_;
    passing_ = uint64_t{length} + 4;
    return 0;
  }

  int skip(uint64_t count) {
    uint8_t scratch[4096];
    while (count > 0) {
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(count, sizeof scratch));
      if (int rc = raw(scratch, want, got)) return rc;
      if (got == 0) return SPNG_IO_EOF;
      count -= got;
    }
    return 0;
  }

  // Up to `length` bytes as they stand in the file; fewer only at its end.
  int raw(uint8_t* out, size_t length, size_t& got) {
    got = 0;
    while (got < length) {
      if (pos_ == end_) {
        if (!file_) {
          if (memory_at_ == memory_size_) break;
          const size_t take = std::min(length - got, memory_size_ - memory_at_);
          std::copy_n(memory_ + memory_at_, take, out + got);
          memory_at_ += take;
          got += take;
          continue;
        }
        auto n = file_->read_some(buffer_.data(), buffer_.size());
        if (!n) {
          error = n.error();
          return SPNG_IO_ERROR;
        }
        if (*n == 0) break;
        pos_ = 0;
        end_ = *n;
      }
      const size_t take = std::min(length - got, end_ - pos_);
      std::copy_n(buffer_.data() + pos_, take, out + got);
      pos_ += take;
      got += take;
    }
    return 0;
  }

  std::optional<InputFile> file_;  // none when reading from memory
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  const uint8_t* memory_ = nullptr;
  size_t memory_size_ = 0;
  size_t memory_at_ = 0;

  uint8_t header_[8] = {};
  size_t header_size_ = 0;  // the bytes of header_ read, passed on up to header_at_
  size_t header_at_ = 0;
  uint64_t passing_ = 0;    // bytes of the current chunk still to pass after its header
  bool signature_passed_ = false;
  bool plain_ = false;
  uint64_t chunks_ = 0;
};

int png_read(spng_ctx*, void* user, void* dst, size_t length) {
  return static_cast<PngSource*>(user)->read(static_cast<uint8_t*>(dst), length);
}

int png_write_memory(spng_ctx*, void* user, void* data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + length);
  return 0;
}

// The rows as one block without gaps: the view itself when it has none.
const uint8_t* packed_rows(const RgbaView& image, std::vector<uint8_t>& scratch) {
  const size_t row = size_t{image.width} * 4;
  if (image.stride == row) return image.pixels;
  scratch.resize(row * image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    std::copy_n(image.pixels + y * image.stride, row, scratch.data() + y * row);
  return scratch.data();
}

// Rows without gaps of 8-bit pixels of the given PNG colour type.
Status<std::string> encode_png_rows(const uint8_t* rows, size_t size, uint32_t width,
                                    uint32_t height, uint8_t color_type, spng_rw_fn* write,
                                    void* user) {
  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Err{std::string("out of memory")};
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = color_type;
  if (int rc = spng_set_png_stream(ctx.get(), write, user)) return Err{spng_text(rc)};
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return Err{spng_text(rc)};
  if (int rc = spng_encode_image(ctx.get(), rows, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return Err{spng_text(rc)};
  return ok_unit;
}

Status<std::string> encode_png_stream(const RgbaView& image, spng_rw_fn* write, void* user) {
  std::vector<uint8_t> scratch;
  const uint8_t* rows = packed_rows(image, scratch);
  const size_t size = size_t{image.width} * 4 * image.height;
  return encode_png_rows(rows, size, image.width, image.height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                         write, user);
}

}  // namespace

namespace {

class PngDecoder final : public ImageDecoder {
 public:
  // Reads the header from `source`.
  static Result<ImageDecoderPtr, std::string> open(std::unique_ptr<PngSource> source,
                                                   size_t budget) {
    SpngCtx ctx(spng_ctx_new(0));
    if (!ctx) return Err{std::string("out of memory")};
    if (int rc = spng_set_png_stream(ctx.get(), png_read, source.get())) return Err{spng_text(rc)};
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(std::move(ctx), std::move(source)));
    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(decoder->ctx_.get(), &ihdr)) return Err{decoder->failure(rc)};
    const uint64_t decoded = uint64_t{ihdr.width} * ihdr.height * 4;
    decoder->working_ = row_bytes(ihdr);
    if (decoded + decoder->working_ > budget) return Err{std::string("the image is too large")};
    // What the decoder keeps of the ancillary chunks the source passes on (transparency, gamma
    // and the like, a few bytes each in a sound file) comes out of the same budget.
    const size_t rest = std::min(budget - static_cast<size_t>(decoded + decoder->working_),
                                 kPngChunkCache);
    spng_set_chunk_limits(decoder->ctx_.get(), rest, rest);
    decoder->width_ = ihdr.width;
    decoder->height_ = ihdr.height;
    return ImageDecoderPtr(std::move(decoder));
  }

  bool out_of_memory() const override { return last_error_ == SPNG_EMEM; }

  Status<std::string> decode_rgba(uint8_t* out, size_t size) override {
    size_t expected = 0;
    if (int rc = spng_decoded_image_size(ctx_.get(), SPNG_FMT_RGBA8, &expected))
      return Err{failure(rc)};
    if (expected != size) return Err{std::string("the image's size changed")};
    if (int rc = spng_decode_image(ctx_.get(), out, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
      return Err{failure(rc)};
    return ok_unit;
  }

 private:
  PngDecoder(SpngCtx ctx, std::unique_ptr<PngSource> source)
      : ctx_(std::move(ctx)), source_(std::move(source)) {}
  std::string failure(int rc) {
    last_error_ = rc;
    if (source_ && source_->error) return system_error_text(source_->error);
    return spng_text(rc);
  }
  // The rows the decoder works on: a scanline as the file has it and the one above (a filter
  // byte each), and one row of the output.
  static uint64_t row_bytes(const spng_ihdr& ihdr) {
    const uint64_t channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                              : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR     ? 3
                              : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                 : 1;
    const uint64_t scanline = (uint64_t{ihdr.width} * channels * ihdr.bit_depth + 7) / 8 + 1;
    return 2 * scanline + uint64_t{ihdr.width} * 4;
  }
  SpngCtx ctx_;
  int last_error_ = 0;
  std::unique_ptr<PngSource> source_;
};

}  // namespace

Result<ImageDecoderPtr, std::string> open_png_file(const fs::path& path, size_t budget) {
  auto file = InputFile::open(path);
  if (!file) return Err{system_error_text(file.error())};
  return PngDecoder::open(std::make_unique<PngSource>(std::move(file).value()), budget);
}

Result<ImageDecoderPtr, std::string> open_png_bytes(const uint8_t* data, size_t size,
                                                    size_t budget) {
  return PngDecoder::open(std::make_unique<PngSource>(data, size), budget);
}

Result<std::vector<uint8_t>, std::string> encode_png(const RgbaView& image) {
  std::vector<uint8_t> bytes;
  if (auto encoded = encode_png_stream(image, png_write_memory, &bytes); !encoded)
    return Err{std::move(encoded).error()};
  return bytes;
}

Result<std::vector<uint8_t>, std::string> encode_png_opaque(const uint8_t* pixels,
                                                            uint32_t width, uint32_t height,
                                                            int channels) {
  if (channels != 1 && channels != 3) return Err{std::string("unsupported pixel format")};
  std::vector<uint8_t> bytes;
  const size_t size = size_t{width} * static_cast<size_t>(channels) * height;
  const uint8_t type = channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
  if (auto encoded = encode_png_rows(pixels, size, width, height, type, png_write_memory, &bytes);
      !encoded)
    return Err{std::move(encoded).error()};
  return bytes;
}

Result<std::vector<uint8_t>, std::string> encode_jpeg(const RgbaView& image, int quality) {
  TjHandle tj(tjInitCompress());
  if (!tj) return Err{std::string(tjGetErrorStr2(nullptr))};
  TjBuffer jpeg;
  // RGBX reads the RGB channels and skips the fourth byte: the alpha is dropped in place.
  if (tjCompress2(tj.get(), image.pixels, static_cast<int>(image.width),
                  static_cast<int>(image.stride), static_cast<int>(image.height), TJPF_RGBX,
                  &jpeg.data, &jpeg.size, TJSAMP_420, quality, 0) != 0)
    return Err{std::string(tjGetErrorStr2(tj.get()))};
  return std::vector<uint8_t>(jpeg.data, jpeg.data + jpeg.size);
}

}  // namespace tarvolin

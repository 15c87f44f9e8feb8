// The JPEG decoder: libjpeg's own interface rather than the simpler one beside it, because only
// here can the decoder give CMYK and YCCK pictures, tell an Adobe file's inverted inks, and report
// every warning by its code, so that a file cut short is told apart from a harmless oddity.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "pdf/image_codec.h"
#include "platform/file.h"
#include "platform/sys_error.h"

namespace tarvolin {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the call into the library. Only plain values live between the two.
struct JpegErrors {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool cut_short = false;
};

void on_fatal(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (level -1) are looked at by their codes, all of them, wherever they come: the data
// ended before the picture did, or a scan ran into the end the reader made up for it.
void on_message(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  ++info->err->num_warnings;
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
    errors->cut_short = true;
    info->err->format_message(info, errors->message);
  }
}

// Ink to light: Adobe's files store every ink inverted (255 is no ink), others store it plain.
void cmyk_to_rgba(uint8_t* row, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* p = row + size_t{x} * 4;
    const unsigned k = inverted ? p[3] : 255u - p[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned light = inverted ? p[c] : 255u - p[c];
      p[c] = static_cast<uint8_t>((light * k + 127) / 255);
    }
    p[3] = 255;
  }
}

// A file of several scans (progressive ones among them) is decoded from a buffer of every
// block's coefficients, kept until the last scan is read: two bytes each, 64 a block, for every
// component padded to whole sampling units.
uint64_t coefficient_bytes(const jpeg_decompress_struct& info) {
  if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info))) return 0;
  uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const uint64_t h = static_cast<uint64_t>(std::max(comp.h_samp_factor, 1));
    const uint64_t v = static_cast<uint64_t>(std::max(comp.v_samp_factor, 1));
    const uint64_t across = (comp.width_in_blocks + h - 1) / h * h;
    const uint64_t down = (comp.height_in_blocks + v - 1) / v * v;
    bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

class JpegDecoder final : public ImageDecoder {
 public:
  // Takes the compressed bytes; `owned` holds them when they were read from a file.
  static Result<ImageDecoderPtr, std::string> open(std::vector<uint8_t> owned,
                                                   const uint8_t* data, size_t size,
                                                   size_t budget) {
    std::unique_ptr<JpegDecoder> decoder(new JpegDecoder(std::move(owned)));
    if (!decoder->read_header(data, size)) return Err{std::string(decoder->errors_.message)};
    jpeg_decompress_struct& info = decoder->info_;
    if (info.image_width == 0 || info.image_height == 0)
      return Err{std::string("the image has no pixels")};
    const uint64_t decoded = uint64_t{info.image_width} * info.image_height * 4;
    if (decoded + size + coefficient_bytes(info) > budget)
      return Err{std::string("the image is too large")};
    decoder->width_ = info.image_width;
    decoder->height_ = info.image_height;
    return ImageDecoderPtr(std::move(decoder));
  }

  ~JpegDecoder() override { jpeg_destroy_decompress(&info_); }

  Status<std::string> decode_rgba(uint8_t* out, size_t size) override {
    if (size != size_t{width_} * height_ * 4) return Err{std::string("the image's size changed")};
    if (!read_rows(out)) return Err{std::string(errors_.message)};
    if (errors_.cut_short) return Err{std::string(errors_.message)};
    return ok_unit;
  }

 private:
  explicit JpegDecoder(std::vector<uint8_t> owned) : owned_(std::move(owned)) {
    info_.err = jpeg_std_error(&errors_.mgr);
    errors_.mgr.error_exit = on_fatal;
    errors_.mgr.emit_message = on_message;
    jpeg_create_decompress(&info_);
  }

  bool read_header(const uint8_t* data, size_t size) {
    if (setjmp(errors_.jump)) return false;
    jpeg_mem_src(&info_, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info_, TRUE);
    const bool inks = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    // YCCK comes out as CMYK; every other colour space straight as RGBA.
    info_.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
    return true;
  }

  bool read_rows(uint8_t* out) {
    if (setjmp(errors_.jump)) return false;
    jpeg_start_decompress(&info_);
    const bool inks = info_.out_color_space == JCS_CMYK;
    const bool inverted = info_.saw_Adobe_marker;
    const size_t stride = size_t{width_} * 4;
    while (info_.output_scanline < info_.output_height) {
      JSAMPROW row = out + size_t{info_.output_scanline} * stride;
      if (jpeg_read_scanlines(&info_, &row, 1) != 1) break;
      if (inks) cmyk_to_rgba(row, width_, inverted);
    }
    jpeg_finish_decompress(&info_);
    return true;
  }

  std::vector<uint8_t> owned_;
  JpegErrors errors_;
  jpeg_decompress_struct info_{};
};

}  // namespace

Result<ImageDecoderPtr, std::string> open_jpeg_file(const std::filesystem::path& path,
                                                    size_t budget) {
  auto file = InputFile::open(path);
  if (!file) return Err{system_error_text(file.error())};
  // The decoder reads from memory: the compressed bytes count against the budget too.
  std::vector<uint8_t> data;
  std::vector<uint8_t> chunk(8192);
  for (;;) {
    auto n = file->read_some(chunk.data(), chunk.size());
    if (!n) return Err{system_error_text(n.error())};
    if (*n == 0) break;
    if (data.size() + *n > budget) return Err{std::string("the image is too large")};
    data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<long>(*n));
  }
  const uint8_t* bytes = data.data();
  const size_t size = data.size();
  return JpegDecoder::open(std::move(data), bytes, size, budget);
}

Result<ImageDecoderPtr, std::string> open_jpeg_bytes(const uint8_t* data, size_t size,
                                                     size_t budget) {
  return JpegDecoder::open({}, data, size, budget);
}

}  // namespace tarvolin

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

// The rows libjpeg keeps while it decodes: for every component a row group of blocks with a
// group of context above and below (v × 10 rows of its padded width), and the rows its
// upsampling fills (up to the largest vertical sampling, at the output's width).
uint64_t row_bytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  int most_v = 1;
  for (int c = 0; c < info.num_components; ++c)
    most_v = std::max(most_v, info.comp_info[c].v_samp_factor);
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const uint64_t v = static_cast<uint64_t>(std::max(comp.v_samp_factor, 1));
    bytes += v * (DCTSIZE + 2) * uint64_t{comp.width_in_blocks} * DCTSIZE;
    bytes += static_cast<uint64_t>(most_v) * (uint64_t{info.image_width} + DCTSIZE);
  }
  return bytes;
}

// The file read through a buffer of 8192 bytes as the decoder asks for more, so that only its
// headers are read to learn the picture's size, and its compressed bytes are never held whole.
// A file that ends early gets the end marker libjpeg's own readers make up, with their warning.
struct FileSource {
  explicit FileSource(InputFile opened) : file(std::move(opened)) {}
  jpeg_source_mgr mgr{};
  InputFile file;
  JOCTET buffer[8192] = {};
  bool started = false;
  int error = 0;  // the errno of a read that failed
};

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr info) {
  auto* src = reinterpret_cast<FileSource*>(info->src);
  auto n = src->file.read_some(src->buffer, sizeof src->buffer);
  if (!n) {
    src->error = n.error();
    ERREXIT(info, JERR_FILE_READ);
  }
  size_t got = *n;
  if (got == 0) {
    if (!src->started) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->started = true;
  src->mgr.next_input_byte = src->buffer;
  src->mgr.bytes_in_buffer = got;
  return TRUE;
}

void source_skip(j_decompress_ptr info, long count) {
  jpeg_source_mgr* src = info->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    source_fill(info);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

class JpegDecoder final : public ImageDecoder {
 public:
  // Reads the header from `file`, or else from the `size` bytes at `data`, which count
  // against the budget as the decoder holds them.
  static Result<ImageDecoderPtr, std::string> open(std::unique_ptr<FileSource> file,
                                                   const uint8_t* data, size_t size,
                                                   size_t budget) {
    std::unique_ptr<JpegDecoder> decoder(new JpegDecoder(std::move(file)));
    if (!decoder->read_header(data, size)) return Err{decoder->failure()};
    jpeg_decompress_struct& info = decoder->info_;
    if (info.image_width == 0 || info.image_height == 0)
      return Err{std::string("the image has no pixels")};
    const uint64_t decoded = uint64_t{info.image_width} * info.image_height * 4;
    decoder->working_ = coefficient_bytes(info) + row_bytes(info);
    if (decoded + size + decoder->working_ > budget)
      return Err{std::string("the image is too large")};
    decoder->width_ = info.image_width;
    decoder->height_ = info.image_height;
    return ImageDecoderPtr(std::move(decoder));
  }

  ~JpegDecoder() override { jpeg_destroy_decompress(&info_); }

  Status<std::string> decode_rgba(uint8_t* out, size_t size) override {
    if (size != size_t{width_} * height_ * 4) return Err{std::string("the image's size changed")};
    if (!read_rows(out)) return Err{failure()};
    if (errors_.cut_short) return Err{std::string(errors_.message)};
    return ok_unit;
  }

  bool out_of_memory() const override { return errors_.mgr.msg_code == JERR_OUT_OF_MEMORY; }

 private:
  explicit JpegDecoder(std::unique_ptr<FileSource> file) : file_(std::move(file)) {
    info_.err = jpeg_std_error(&errors_.mgr);
    errors_.mgr.error_exit = on_fatal;
    errors_.mgr.emit_message = on_message;
    jpeg_create_decompress(&info_);
  }

  std::string failure() const {
    if (file_ && file_->error) return system_error_text(file_->error);
    return errors_.message;
  }

  bool read_header(const uint8_t* data, size_t size) {
    if (setjmp(errors_.jump)) return false;
    if (file_) {
      file_->mgr.init_source = source_init;
      file_->mgr.fill_input_buffer = source_fill;
      file_->mgr.skip_input_data = source_skip;
      file_->mgr.resync_to_restart = jpeg_resync_to_restart;
      file_->mgr.term_source = source_term;
      info_.src = &file_->mgr;
    } else {
      jpeg_mem_src(&info_, data, static_cast<unsigned long>(size));
    }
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

  // Declared before the decompressor, which reads from it until it is destroyed.
  std::unique_ptr<FileSource> file_;
  JpegErrors errors_;
  jpeg_decompress_struct info_{};
};

}  // namespace

Result<ImageDecoderPtr, std::string> open_jpeg_file(const std::filesystem::path& path,
                                                    size_t budget) {
  auto file = InputFile::open(path);
  if (!file) return Err{system_error_text(file.error())};
  return JpegDecoder::open(std::make_unique<FileSource>(std::move(file).value()), nullptr, 0,
                           budget);
}

Result<ImageDecoderPtr, std::string> open_jpeg_bytes(const uint8_t* data, size_t size,
                                                     size_t budget) {
  return JpegDecoder::open(nullptr, data, size, budget);
}

}  // namespace tarvolin

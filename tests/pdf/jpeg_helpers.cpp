/*
 * Encodes a picture as a JPEG in memory with libjpeg and returns the file's bytes, taking each
 * pixel's components from a callback, one row at a time from the top. The kind chooses the input
 * and stored colour spaces, the first component's sampling, progression and whether an Adobe
 * marker is written.
 */
#include "pdf/jpeg_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarvolin::testing {

std::string make_jpeg(const JpegKind& kind,
                      const std::function<void(int x, int y, JSAMPLE* px)>& sample) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(kind.width);
  info.image_height = static_cast<JDIMENSION>(kind.height);
  // CMYK input has four components, greyscale one and any other space three; the row buffer and
  // the callback's pixel stride follow this count.
  info.input_components = kind.input == JCS_CMYK ? 4 : kind.input == JCS_GRAYSCALE ? 1 : 3;
  info.in_color_space = kind.input;
  jpeg_set_defaults(&info);
  // Set after jpeg_set_defaults, which picks the stored space from the input; jpeg_set_colorspace
  // in turn resets the sampling factors and the Adobe marker flag, so those are overridden only
  // after it.
  jpeg_set_colorspace(&info, kind.stored);
  if (kind.h_samp) info.comp_info[0].h_samp_factor = kind.h_samp;
  if (kind.v_samp) info.comp_info[0].v_samp_factor = kind.v_samp;
  info.write_Adobe_marker = kind.adobe ? TRUE : FALSE;
  jpeg_set_quality(&info, 95, TRUE);
  if (kind.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(kind.width) *
                           static_cast<size_t>(info.input_components));
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < kind.width; ++x)
      sample(x, static_cast<int>(info.next_scanline), row.data() + x * info.input_components);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

}  // namespace tarvolin::testing

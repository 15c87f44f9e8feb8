#pragma once
// JPEG fixtures written by libjpeg itself, of the kinds cameras, scanners and print tools make:
// colour spaces, sampling, progressive or not, at any size.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include <jpeglib.h>

namespace tarvolin::testing {

struct JpegKind {
  J_COLOR_SPACE input = JCS_RGB;     // what the samples are
  J_COLOR_SPACE stored = JCS_YCbCr;  // how the file stores them
  bool adobe = true;  // an Adobe marker (libjpeg writes one for CMYK and YCCK)
  bool progressive = false;
  int width = 64;
  int height = 64;
  // The first component's sampling (2 and 2 with YCbCr is 4:2:0; 1 and 1 is 4:4:4); 0 keeps
  // what libjpeg chooses for the colour space.
  int h_samp = 0;
  int v_samp = 0;
};

// The file's bytes: `sample` gives the components of pixel (x, y).
std::string make_jpeg(const JpegKind& kind,
                      const std::function<void(int x, int y, JSAMPLE* px)>& sample);

}  // namespace tarvolin::testing

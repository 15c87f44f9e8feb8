#pragma once
// A page's pictures, read under the engine lock: placed in the page's reading frame, and their
// pixels stored as the page is shown, at no more than the size they are kept at.

#include <vector>

#include "pdf/layout/layout_frame.h"
#include "pdf/layout/layout_reader.h"
#include "pdf/layout/layout_types.h"
#include "pdf/pdfium_api.h"

namespace tarvolin {

// The page's pictures, placed in the reading frame and turned as the page is shown (`shown`
// quarter turns clockwise), appended to `images`.
void read_pictures(const pdfium::Api& api, pdfium::Document document, pdfium::Page page,
                   const Frame& frame, int shown, float page_width, float page_height,
                   LayoutPictures kept, std::vector<LayoutImage>& images);

}  // namespace tarvolin

// Any characters and pictures a PDF could report, NaN, infinite, negative and huge values
// included: the layout analysis and the three writers never crash, and the Word document's XML
// holds no character XML 1.0 forbids.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pdf/layout/layout_blocks.h"
#include "pdf/layout/text_writer.h"
#include "pdf/layout/word_writer.h"

namespace {

float take_float(const uint8_t*& p) {
  float v;
  std::memcpy(&v, p, 4);
  p += 4;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolin;
  std::vector<LayoutPage> pages(1);
  pages[0].width = 612;
  pages[0].height = 792;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  // 19 bytes a record: a page break marker, a picture or a character.
  while (end - p >= 19) {
    const uint8_t kind = *p++;
    if (kind == 0xFF) {
      LayoutPage next;
      next.width = take_float(p);
      next.height = take_float(p);
      p += 10;
      pages.push_back(next);
    } else if (kind == 0xFE) {
      LayoutImage image;
      image.top = take_float(p);
      image.width_pt = take_float(p);
      image.height_pt = take_float(p);
      image.png.assign(p, p + 6);
      p += 6;
      pages.back().images.push_back(image);
    } else {
      LayoutChar c;
      c.ch = kind < 0x80 ? kind : (uint32_t{kind} << 8 | *p);
      ++p;
      c.x0 = take_float(p);
      c.x1 = c.x0 + static_cast<float>(*p++ % 16);
      c.y = take_float(p);
      c.size = take_float(p);
      c.bold = *p & 1;
      c.italic = (*p++ >> 1) & 1;
      p += 0;
      pages.back().chars.push_back(c);
      if (end - p >= 1) ++p;
    }
  }
  const LayoutDoc doc = build_layout_doc(pages, body_size(pages));
  (void)render_text(doc);
  (void)render_html(doc, "t");
  std::vector<const LayoutImage*> images;
  const std::string xml = document_xml(doc, images);
  for (unsigned char c : xml)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') __builtin_trap();
  return 0;
}

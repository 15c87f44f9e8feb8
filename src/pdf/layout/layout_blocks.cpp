#include "pdf/layout/layout_blocks.h"

#include <algorithm>
#include <thread>

#include "pdf/layout/float_order.h"
#include "pdf/layout/layout_lines.h"
#include "pdf/layout/unicode_class.h"
#include "runtime/ordered_workers.h"
#include "utf8.h"

namespace tarvolin {

namespace {

// The paragraphs and tables of one frame's lines, with their tops in that frame.
std::vector<PlacedBlock> place_text(const std::vector<TextLine>& lines,
                                    const std::vector<LayoutImage>& images, float page_width,
                                    float body_size) {
  const std::optional<float> typical = typical_gap(lines);
  const float width = page_width >= 1.0f ? page_width : 1.0f;

  TableFinder tables(lines, typical);
  std::vector<PlacedBlock> placed;
  std::vector<const TextLine*> pending;
  for (std::size_t i = 0; i < lines.size();) {
    const TextLine& line = lines[i];
    if (line.segments.size() >= 2) {
      if (auto match = tables.at(i)) {
        build_paragraph(body_size, width, pending, placed);
        placed.push_back(PlacedBlock{std::move(match->table), line.y + line.size});
        i = match->end;
        continue;
      }
    }
    if (!pending.empty() && starts_paragraph(*pending.back(), line, images, typical, body_size))
      build_paragraph(body_size, width, pending, placed);
    pending.push_back(&line);
    ++i;
  }
  build_paragraph(body_size, width, pending, placed);
  return placed;
}

void sort_by_top(std::vector<PlacedBlock>& placed) {
  std::stable_sort(placed.begin(), placed.end(), [](const PlacedBlock& a, const PlacedBlock& b) {
    return total_order_key(a.top) > total_order_key(b.top);
  });
}

}  // namespace

PageLines read_page_lines(const LayoutPage& page) {
  // Characters that run across the page's reading frame (a stamp along the margin, a turned
  // table heading) are read on their own, each turn in its own frame.
  std::array<std::vector<LayoutChar>, 4> turned;
  for (const LayoutChar& c : page.chars) turned[c.turn & 3].push_back(c);
  PageLines lines;
  for (std::size_t t = 0; t < 4; ++t)
    if (!turned[t].empty()) lines[t] = page_lines(std::move(turned[t]));
  return lines;
}

std::vector<Block> assemble_page(const LayoutPage& page, float body_size) {
  return assemble_page(page, read_page_lines(page), body_size);
}

std::vector<Block> assemble_page(const LayoutPage& page, const PageLines& lines,
                                 float body_size) {
  std::vector<PlacedBlock> placed = place_text(lines[0], page.images, page.width, body_size);
  for (const LayoutImage& image : page.images)
    placed.push_back(PlacedBlock{ImageBlock{image}, image.top});
  sort_by_top(placed);
  // Lines across the reading frame come after the page's text.
  for (std::size_t t = 1; t < 4; ++t) {
    if (lines[t].empty()) continue;
    std::vector<PlacedBlock> across =
        place_text(lines[t], {}, t % 2 ? page.height : page.width, body_size);
    sort_by_top(across);
    for (PlacedBlock& p : across) placed.push_back(std::move(p));
  }

  std::vector<Block> blocks;
  blocks.reserve(placed.size());
  for (PlacedBlock& p : placed) blocks.push_back(std::move(p.block));
  return blocks;
}

LayoutDoc build_layout_doc(const std::vector<LayoutPage>& pages, float body_size,
                           const std::vector<PageLines>* lines) {
  LayoutDoc doc;
  if (!pages.empty()) {
    doc.width = pages.front().width;
    doc.height = pages.front().height;
  }
  // A page's blocks depend on that page and the body size alone: the pages are assembled side
  // by side, on up to four threads with the caller's, and their blocks joined in page order.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  OrderedWorkers<std::size_t, std::vector<Block>> assembling(threads - 1, [&](std::size_t& k) {
    return lines != nullptr && k < lines->size() ? assemble_page(pages[k], (*lines)[k], body_size)
                                                 : assemble_page(pages[k], body_size);
  });
  for (std::size_t k = 0; k < pages.size(); ++k) assembling.give(k);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (k > 0) doc.blocks.push_back(PageBreakBlock{});
    std::optional<std::vector<Block>> page = assembling.take(TakeWait::Help);
    for (Block& block : *page) doc.blocks.push_back(std::move(block));
  }
  return doc;
}

float body_size(const std::vector<LayoutPage>& pages) {
  std::vector<float> sizes;
  for (const LayoutPage& page : pages)
    for (const LayoutChar& c : page.chars)
      if (c.size > 0 && is_alphanumeric(c.ch)) sizes.push_back(c.size);
  return percentile(std::move(sizes), 0.5f).value_or(11.0f);
}

bool has_no_text(const std::vector<LayoutPage>& pages) {
  for (const LayoutPage& page : pages)
    for (const LayoutChar& c : page.chars)
      if (!is_white_space(c.ch)) return false;
  return true;
}

}  // namespace tarvolin

#pragma once
// Paragraphs from a page's lines: where one starts, hyphen joining across lines, headings,
// centring and list items.

#include <optional>
#include <string_view>
#include <vector>

#include "pdf/layout/layout_types.h"

namespace tarvolin {

// A block while its page is assembled, with the top it is ordered by.
struct PlacedBlock {
  Block block;
  float top = 0;
};

// Turns the pending lines into one paragraph appended to `blocks`, then empties them.
void build_paragraph(float body_size, float page_width, std::vector<const TextLine*>& pending,
                     std::vector<PlacedBlock>& blocks);
// Whether a short bold text stands as a level-3 heading.
bool is_bold_heading(const std::vector<TextRun>& runs, float size, float body_size);
// Whether a line opens a list item (bullet, dash, "1.", "iv)", …).
bool is_list_item(std::string_view text);

// Whether `line`, after `prev`, opens a new paragraph: after a bold heading line, across a
// picture, past a wider gap than usual, at another size, or at a list item.
bool starts_paragraph(const TextLine& prev, const TextLine& line,
                      const std::vector<LayoutImage>& images, std::optional<float> typical,
                      float body);

}  // namespace tarvolin

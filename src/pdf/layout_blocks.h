#pragma once
// From lines to blocks: tables, paragraphs with their headings and centring, list items, hyphen
// joining, pictures among the text and page breaks; and the document-wide measures they use.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/layout_types.h"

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
// The differences of consecutive column starts.
std::vector<float> column_widths(const std::vector<float>& starts);

// A table found at a line: the block and the index of the first line after it.
struct TableMatch {
  TableBlock table;
  std::size_t end = 0;
};
// The segment starts of a page's lines with two or more segments, in ascending totalOrder, each
// with its line's index: sorted once per page, so that the table attempts at the lines of a
// long run of segmented lines do not each sort the starts again.
struct ColumnStartIndex {
  std::vector<std::pair<float, std::size_t>> starts;
};
ColumnStartIndex index_column_starts(const std::vector<TextLine>& lines);
std::optional<TableMatch> find_table(const std::vector<TextLine>& lines, std::size_t i,
                                     std::optional<float> typical, const ColumnStartIndex& index);
std::optional<TableMatch> find_table(const std::vector<TextLine>& lines, std::size_t i,
                                     std::optional<float> typical);

// One page's blocks in reading order.
std::vector<Block> assemble_page(const LayoutPage& page, float body_size);
// The document: the pages' blocks with a page break between pages, and the first page's size.
LayoutDoc build_layout_doc(const std::vector<LayoutPage>& pages, float body_size);

// The median size of the document's letters and digits of positive size; 11 when there is none.
float body_size(const std::vector<LayoutPage>& pages);
// Whether the document holds no character other than white space (also: no pages).
bool has_no_text(const std::vector<LayoutPage>& pages);

}  // namespace tarvolin

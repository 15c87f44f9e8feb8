#pragma once
// From lines to blocks: tables, paragraphs with their headings and centring, list items, hyphen
// joining, pictures among the text and page breaks; and the document-wide measures they use.

#include <array>
#include <vector>

#include "pdf/layout/layout_paragraphs.h"
#include "pdf/layout/layout_tables.h"
#include "pdf/layout/layout_types.h"

namespace tarvolin {

// A page's lines by the turn of their characters from the page's reading frame (0: the page's
// own lines), each in its own frame. They do not depend on the document's body size, so they can
// be gathered while later pages are still being read.
using PageLines = std::array<std::vector<TextLine>, 4>;
PageLines read_page_lines(const LayoutPage& page);

// One page's blocks in reading order.
std::vector<Block> assemble_page(const LayoutPage& page, float body_size);
std::vector<Block> assemble_page(const LayoutPage& page, const PageLines& lines, float body_size);
// The document: the pages' blocks with a page break between pages, and the first page's size.
// `lines`, when given, holds each page's lines.
LayoutDoc build_layout_doc(const std::vector<LayoutPage>& pages, float body_size,
                           const std::vector<PageLines>* lines = nullptr);

// The median size of the document's letters and digits of positive size; 11 when there is none.
float body_size(const std::vector<LayoutPage>& pages);
// Whether the document holds no character other than white space (also: no pages).
bool has_no_text(const std::vector<LayoutPage>& pages);

}  // namespace tarvolin

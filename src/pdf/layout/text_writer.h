#pragma once
// The text and web-page renderings of an analysed PDF.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/layout/layout_types.h"

namespace tarvolin {

// "&", "<", ">" and '"' as character references; everything else unchanged.
std::string escape_html(std::string_view text);
// The runs' texts concatenated, white space trimmed at both ends.
std::string runs_to_text(const std::vector<TextRun>& runs);
// One tab-separated line per row that has text; trailing white space removed.
std::vector<std::string> table_row_text(const TableBlock& table);
// The runs as HTML: like-styled runs merged, the paragraph's edges trimmed, text escaped.
std::string runs_to_html(const std::vector<TextRun>& runs);

// The plain-text file: blocks separated by one empty line, ending in a line feed.
std::string render_text(const LayoutDoc& doc);
// The self-contained web page; `title` is plain text (escaped here).
std::string render_html(const LayoutDoc& doc, std::string_view title);
// The page title for an input: its file name without the extension.
std::string html_title(const std::filesystem::path& input);

}  // namespace tarvolin

#pragma once
// The text and web-page renderings of an analysed PDF, and writing them to a new file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "job_files.h"
#include "pdf/layout/layout_types.h"
#include "platform/file.h"
#include "result.h"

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

// Makes a new file that takes the name `path` when complete and never replaces anything there
// (`files` records it), and fills it with `fill`, whose error is the reason without the file's
// name. The error is the user's message, which names the file as `noun` ("Couldn't create the
// {noun}: …").
Status<std::string> write_new_file(
    JobFiles& files, const std::filesystem::path& path, std::string_view noun,
    const std::function<Status<std::string>(OutputFile&)>& fill);
// The same with `content` as the whole file.
Status<std::string> write_new_file(JobFiles& files, const std::filesystem::path& path,
                                   std::string_view content,
                                   std::string_view noun = "output file");

}  // namespace tarvolin

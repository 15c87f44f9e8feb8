/*
 * Renders an analysed document as plain text or as one self-contained web page. render_text keeps
 * only paragraph and table text, separated by blank lines. render_html sends each block to a
 * writer: text is escaped through runs_to_html, pictures are embedded as base64 data URLs, and
 * page breaks become a rule. The body is then wrapped with a fixed head and an inline style sheet.
 */
#include "pdf/layout/text_writer.h"

#include <cstdint>

#include "base64.h"
#include "pdf/pdf_work.h"
#include "pdf/saturate.h"
#include "utf8.h"

namespace tarvolin {

namespace {

// Inlined into every page's style element; the c class is the one append_paragraph puts on centred
// paragraphs.
constexpr std::string_view kStyleSheet =
    "body{max-width:48rem;margin:2rem auto;padding:0 1rem;font:16px/1.55 system-ui,-apple-system,"
    "\"Segoe UI\",sans-serif;color:#1f2328}"
    "table{border-collapse:collapse;margin:1em 0}"
    "td{border:1px solid #d0d7de;padding:.3em .6em;vertical-align:top}"
    "img{max-width:100%;height:auto}"
    "hr{border:0;border-top:1px dashed #d0d7de;margin:2.5em 0}"
    ".c{text-align:center}";
static_assert(kStyleSheet.size() == 346);

// CSS pixels at 96 per inch from points; at least 1.
uint32_t css_pixels(float points) {
  // One point is 4/3 of a CSS pixel, so 36 pt gives 48 and 72 pt gives 96. NaN, and results that
  // round to 0, give 1.
  if (std::isnan(points)) return 1;
  return std::max<uint32_t>(1, round_saturate<uint32_t>(points * 4.0f / 3.0f));
}

void append_paragraph(std::string& body, const ParagraphBlock& para) {
  const std::string html = runs_to_html(para.runs);
  // A paragraph whose runs hold no text after trimming leaves no element at all; headings 1 to 3
  // become h1 to h3.
  if (html.empty()) return;
  const std::string tag = para.heading ? "h" + std::to_string(*para.heading) : "p";
  body += '<' + tag + (para.centred ? " class=\"c\"" : "") + '>' + html + "</" + tag + ">\n";
}

void append_table(std::string& body, const TableBlock& table) {
  body += "<table>\n";
  for (const auto& row : table.rows) {
    body += "<tr>";
    for (const auto& cell : row) body += "<td>" + runs_to_html(cell) + "</td>";
    body += "</tr>\n";
  }
  body += "</table>\n";
}

// The size attributes come from the picture's box in points, not from its pixels, so a larger
// stored PNG is shown at its page size.
void append_image(std::string& body, const LayoutImage& image) {
  body += "<p><img alt=\"\" width=\"" + std::to_string(css_pixels(image.width_pt)) +
          "\" height=\"" + std::to_string(css_pixels(image.height_pt)) +
          "\" src=\"data:image/png;base64,";
  append_base64(body, image.png.data(), image.png.size());
  body += "\"></p>\n";
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Escaping works byte by byte; UTF-8 lead and continuation bytes never equal these ASCII
  // characters, so multi-byte text passes through intact.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string runs_to_text(const std::vector<TextRun>& runs) {
  std::string text;
  for (const TextRun& run : runs) text += run.text;
  return std::string(trim_white_space(text));
}

std::vector<std::string> table_row_text(const TableBlock& table) {
  std::vector<std::string> lines;
  for (const auto& row : table.rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += '\t';
      line += runs_to_text(row[c]);
    }
    // Trimming the end drops empty trailing cells along with their tabs, so cells a, empty, empty
    // give just a, and a row of only empty cells disappears.
    line.resize(trim_white_space_end(line).size());
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string runs_to_html(const std::vector<TextRun>& runs) {
  struct Group {
    std::string text;
    uint8_t bold, italic;
  };
  std::vector<Group> groups;
  for (const TextRun& run : runs) {
    // Adjacent runs merge when bold and italic match, whatever their sizes, since the HTML carries
    // no size.
    if (!groups.empty() && groups.back().bold == run.bold && groups.back().italic == run.italic)
      groups.back().text += run.text;
    else
      groups.push_back(Group{run.text, run.bold, run.italic});
  }
  if (groups.empty()) return {};
  // Only the outer edges are trimmed, and white space between groups stays. Example: bold " Hello"
  // and bold " world " followed by plain "!" become the strong group "Hello world " and the plain
  // "!".
  groups.front().text = std::string(trim_white_space_start(groups.front().text));
  groups.back().text = std::string(trim_white_space_end(groups.back().text));

  std::string html;
  for (const Group& g : groups) {
    // A group emptied by the trimming emits nothing, rather than empty tags.
    if (g.text.empty()) continue;
    const std::string text = escape_html(g.text);
    if (g.bold && g.italic)
      html += "<strong><em>" + text + "</em></strong>";
    else if (g.bold)
      html += "<strong>" + text + "</strong>";
    else if (g.italic)
      html += "<em>" + text + "</em>";
    else
      html += text;
  }
  return html;
}

std::string render_text(const LayoutDoc& doc) {
  std::string content;
  auto add = [&](const std::string& text) {
    // Empty blocks are skipped before the separator is added, so they never add extra blank lines;
    // pictures and page breaks carry no text and are left out.
    if (text.empty()) return;
    if (!content.empty()) content += "\n\n";
    content += text;
  };
  for (const Block& block : doc.blocks) {
    if (const auto* para = std::get_if<ParagraphBlock>(&block)) {
      add(runs_to_text(para->runs));
    } else if (const auto* table = std::get_if<TableBlock>(&block)) {
      std::string rows;
      for (const std::string& row : table_row_text(*table)) {
        if (!rows.empty()) rows += '\n';
        rows += row;
      }
      add(rows);
    }
  }
  // The final line feed is always added, so an empty document gives a single line feed.
  content += '\n';
  return content;
}

std::string render_html(const LayoutDoc& doc, std::string_view title) {
  std::string body;
  for (const Block& block : doc.blocks) {
    if (const auto* para = std::get_if<ParagraphBlock>(&block))
      append_paragraph(body, *para);
    else if (const auto* table = std::get_if<TableBlock>(&block))
      append_table(body, *table);
    else if (const auto* image = std::get_if<ImageBlock>(&block)) {
      // A picture kept for its place only has nothing to show.
      if (!image->image.png.empty()) append_image(body, image->image);
    } else
      body += "<hr>\n";
  }
  std::string page;
  // The fixed head takes a few hundred bytes, and reserving room for it together with the body
  // avoids regrowing the largest string.
  page.reserve(body.size() + 600);
  page += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + escape_html(title) + "</title>\n";
  page += "<style>" + std::string(kStyleSheet) + "</style>\n";
  page += "</head>\n<body>\n";
  page += body;
  page += "</body>\n</html>\n";
  return page;
}

std::string html_title(const std::filesystem::path& input) {
  // A path with no file name part gives an empty title. stem drops only the last extension, so
  // report.final.pdf gives report.final.
  if (!input.has_filename()) return {};
  return utf8_lossy(input.stem().string());
}

}  // namespace tarvolin

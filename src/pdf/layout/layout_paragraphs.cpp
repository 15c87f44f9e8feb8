/*
 * Builds paragraph blocks from a page's lines. starts_paragraph decides where a new paragraph
 * begins. build_paragraph joins the pending lines into one run list, dropping hyphens that break a
 * word, and marks the result with a heading level and centring. Levels 1 and 2 come from the first
 * line's size against the body size. Level 3 needs a short, all-bold line that ends without
 * punctuation and holds a letter.
 */
#include "pdf/layout/layout_paragraphs.h"

#include <algorithm>
#include <cmath>

#include "pdf/layout/layout_lines.h"
#include "pdf/layout/unicode_class.h"
#include "utf8.h"

namespace tarvolin {

namespace {

std::string runs_text(const std::vector<TextRun>& runs) {
  std::string text;
  for (const TextRun& run : runs) text += run.text;
  return text;
}

// The first character of a text (0 when empty).
char32_t first_char(std::string_view text) {
  return text.empty() ? 0 : decode_utf8(text, 0).code;
}

bool is_lower_start(char32_t c) { return (c >= 'a' && c <= 'z') || is_lowercase(c); }

// Joins the next line's runs to a paragraph: a hyphen at a line end before a lowercase start
// is a word broken across lines and goes; otherwise one space separates the lines.
void join_line(std::vector<TextRun>& runs, const std::string& prev_text, const TextLine& next) {
  const std::string next_text = line_text(next);
  bool joined = false;
  if (!runs.empty() && prev_text.ends_with('-') &&
      (prev_text == "-" || !prev_text.ends_with(" -")) && is_lower_start(first_char(next_text))) {
    std::string& last = runs.back().text;
    // Only a hyphen still ending the last run is dropped; otherwise the lines are joined with a
    // space.
    if (last.ends_with('-')) {
      last.pop_back();
      if (last.empty()) runs.pop_back();
      joined = true;
    }
  }
  if (!joined && !runs.empty()) runs.back().text += ' ';
  for (const TextRun& run : line_runs(next))
    push_run(runs, run.text, run.bold, run.italic, run.size);
}

std::optional<int> heading_level(const std::vector<TextRun>& runs, float first_size, float body) {
  std::size_t n = 0;
  for (const TextRun& run : runs) n += count_chars(run.text);
  // Compared in tenths: a size written as the limit itself (13.2 at body 11) reaches it,
  // where 1.2 × 11 in binary floats lands just above 13.2.
  if (n <= 200 && first_size * 10 >= 16 * body) return 1;
  // Example at body 10: a first size of 16 gives level 1, and 12 gives level 2; at 11 only the
  // bold-heading test remains.
  if (n <= 200 && first_size * 10 >= 12 * body) return 2;
  if (is_bold_heading(runs, first_size, body)) return 3;
  return std::nullopt;
}

bool is_centred(const std::vector<const TextLine*>& lines, float page_width) {
  for (const TextLine* line : lines) {
    // Each line must start past 15% of the page width and have its middle within 5% of the page
    // centre.
    if (!(line->x_start > 0.15f * page_width)) return false;
    if (!(std::fabs((line->x_start + line->x_end) / 2 - page_width / 2) < 0.05f * page_width))
      return false;
  }
  return true;
}

bool any_not_bold(const std::vector<TextRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const TextRun& r) { return r.bold == 0; });
}

// Whether every run of the line that holds more than white space is bold: without it the line
// is no bold heading, and most lines are told so without building their runs.
bool all_bold(const TextLine& line) {
  for (const Segment& seg : line.segments)
    for (const TextRun& run : seg.runs)
      if (run.bold == 0 && !trim_white_space(run.text).empty()) return false;
  return true;
}

}  // namespace

bool starts_paragraph(const TextLine& prev, const TextLine& line,
                      const std::vector<LayoutImage>& images, std::optional<float> typical,
                      float body) {
  // A bold heading line followed by a line with some non-bold run starts a new paragraph, so the
  // heading stands alone.
  if (prev.size >= 0.95f * body && all_bold(prev) &&
      is_bold_heading(line_runs(prev), prev.size, body) && any_not_bold(line_runs(line)))
    return true;
  for (const LayoutImage& image : images)
    if (prev.y > image.top && image.top > line.y + line.size) return true;
  const float gap = prev.y - line.y;
  // Example: with a typical gap of 14, any gap over 18.9 breaks; without a typical gap, a 10 pt
  // line breaks at gaps over 18.
  if (typical ? gap > 1.35f * *typical : gap > 1.8f * prev.size) return true;
  // A size change of more than 15% of the previous line's size also breaks.
  if (std::fabs(line.size - prev.size) > 0.15f * prev.size) return true;
  return is_list_item(line_text(line));
}

bool is_list_item(std::string_view text) {
  std::string_view t = trim_white_space_start(text);
  if (t.empty()) return false;
  switch (first_char(t)) {
    case 0x2022: case 0x25E6: case 0x25AA: case 0x25CF: case 0x2023: case 0x2013: case 0x2014:
      return true;
    default:
      break;
  }
  if (t.starts_with("- ") || t.starts_with("* ")) return true;
  std::size_t end = 0;
  while (end < t.size()) {
    Utf8Char ch = decode_utf8(t, end);
    if (!ch.valid || !is_alphanumeric(ch.code)) break;  // ASCII letters and digits are included
    end += ch.length;
  }
  // end counts bytes, so "a) " and "12. " qualify, while a four-digit number or a marker with no
  // space after it does not.
  if (end < 1 || end > 3 || end + 1 >= t.size()) return false;
  return (t[end] == '.' || t[end] == ')') && t[end + 1] == ' ';
}

bool is_bold_heading(const std::vector<TextRun>& runs, float size, float body_size) {
  const std::string all = runs_text(runs);
  std::string_view t = trim_white_space(all);
  const std::size_t n = count_chars(t);
  if (!(size >= 0.95f * body_size) || n < 3 || n > 60) return false;
  for (const TextRun& run : runs)
    if (!trim_white_space(run.text).empty() && run.bold == 0) return false;
  // Text ending in a period, comma, semicolon or colon is not taken as a heading, nor is a list
  // item.
  if (t.ends_with('.') || t.ends_with(',') || t.ends_with(';') || t.ends_with(':')) return false;
  if (is_list_item(t)) return false;
  for (std::size_t i = 0; i < t.size();) {
    Utf8Char ch = decode_utf8(t, i);
    i += ch.length;
    if (!ch.valid) continue;
    // At least one letter is needed, so a bold line of digits or symbols is no heading; from 0xAA
    // on, the alphabetic test decides.
    if ((ch.code >= 'A' && ch.code <= 'Z') || (ch.code >= 'a' && ch.code <= 'z')) return true;
    if (ch.code >= 0xAA && is_alphabetic(ch.code)) return true;
  }
  return false;
}

void build_paragraph(float body_size, float page_width, std::vector<const TextLine*>& pending,
                     std::vector<PlacedBlock>& blocks) {
  if (pending.empty()) return;
  ParagraphBlock para;
  std::string prev_text;
  for (std::size_t n = 0; n < pending.size(); ++n) {
    if (n == 0) {
      para.runs = line_runs(*pending[0]);
    } else {
      join_line(para.runs, prev_text, *pending[n]);
    }
    prev_text = line_text(*pending[n]);
  }
  const TextLine& first = *pending.front();
  para.heading = heading_level(para.runs, first.size, body_size);
  para.centred = is_centred(pending, page_width);
  // The block is placed at its first line's baseline plus that line's size, and the pending lines
  // are cleared for the next paragraph.
  blocks.push_back(PlacedBlock{std::move(para), first.y + first.size});
  pending.clear();
}

}  // namespace tarvolin

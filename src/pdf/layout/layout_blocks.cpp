#include "pdf/layout/layout_blocks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "pdf/layout/float_order.h"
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
  if (n <= 200 && first_size * 10 >= 12 * body) return 2;
  if (is_bold_heading(runs, first_size, body)) return 3;
  return std::nullopt;
}

bool is_centred(const std::vector<const TextLine*>& lines, float page_width) {
  for (const TextLine* line : lines) {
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

bool starts_paragraph(const TextLine& prev, const TextLine& line,
                      const std::vector<LayoutImage>& images, std::optional<float> typical,
                      float body) {
  if (prev.size >= 0.95f * body && all_bold(prev) &&
      is_bold_heading(line_runs(prev), prev.size, body) && any_not_bold(line_runs(line)))
    return true;
  for (const LayoutImage& image : images)
    if (prev.y > image.top && image.top > line.y + line.size) return true;
  const float gap = prev.y - line.y;
  if (typical ? gap > 1.35f * *typical : gap > 1.8f * prev.size) return true;
  if (std::fabs(line.size - prev.size) > 0.15f * prev.size) return true;
  return is_list_item(line_text(line));
}

// A finite nonzero float as m × 2^e with m odd.
void split_float(float v, int64_t& m, int& e) {
  int exp = 0;
  const float fraction = std::frexp(v, &exp);
  m = static_cast<int64_t>(std::ldexp(fraction, 24));
  e = exp - 24;
  while (m % 2 == 0) {
    m /= 2;
    ++e;
  }
}

// The sum that adding `v` to `sum` `times` times, one addition after another in single
// precision, ends with, where that can be had without doing them: when every partial sum is a
// float (then no addition rounds), or when adding again changes nothing. Also nothing when the
// count, a float too, would stop being exact.
std::optional<float> repeated_sum(float sum, float count, float v, uint32_t times) {
  if (double(count) + times > 16777216.0 || !std::isfinite(v)) return std::nullopt;
  if (!std::isfinite(sum) || v == 0) return sum + v;
  int64_t mv = 0, ms = 0;
  int ev = 0, es = 0;
  split_float(v, mv, ev);
  if (sum != 0) split_float(sum, ms, es);
  else es = ev;
  // Every partial sum is a multiple of 2^q between the first and the last; with both below
  // 2^24 × 2^q (and that below the largest float) each is a float.
  const int q = std::min(es, ev);
  if (q > 104 || es - q > 24 || ev - q > 24) return std::nullopt;
  ms *= int64_t(1) << (es - q);
  mv *= int64_t(1) << (ev - q);
  constexpr int64_t kLimit = int64_t(1) << 24;
  if (ms >= kLimit || -ms >= kLimit || mv >= kLimit || -mv >= kLimit) return std::nullopt;
  const int64_t last = ms + int64_t(times) * mv;
  if (last >= kLimit || -last >= kLimit) return std::nullopt;
  return std::ldexp(static_cast<float>(last), q);
}

}  // namespace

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
  if (t.ends_with('.') || t.ends_with(',') || t.ends_with(';') || t.ends_with(':')) return false;
  if (is_list_item(t)) return false;
  for (std::size_t i = 0; i < t.size();) {
    Utf8Char ch = decode_utf8(t, i);
    i += ch.length;
    if (!ch.valid) continue;
    if ((ch.code >= 'A' && ch.code <= 'Z') || (ch.code >= 'a' && ch.code <= 'z')) return true;
    if (ch.code >= 0xAA && is_alphabetic(ch.code)) return true;
  }
  return false;
}

std::vector<float> column_widths(const std::vector<float>& starts) {
  std::vector<float> widths;
  for (std::size_t c = 1; c < starts.size(); ++c) widths.push_back(starts[c] - starts[c - 1]);
  return widths;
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
  blocks.push_back(PlacedBlock{std::move(para), first.y + first.size});
  pending.clear();
}

TableFinder::TableFinder(const std::vector<TextLine>& lines, std::optional<float> typical)
    : lines_(lines), typical_(typical), segmented_before_(lines.size() + 1, 0) {
  for (std::size_t j = 0; j < lines.size(); ++j)
    segmented_before_[j + 1] = segmented_before_[j] + (lines[j].segments.size() >= 2 ? 1 : 0);
}

std::optional<TableMatch> find_table(const std::vector<TextLine>& lines, std::size_t i,
                                     std::optional<float> typical) {
  return TableFinder(lines, typical).at(i);
}

// Where the table that starts at line i ends. Each stop test at a later line depends only on
// the first line's size, first start and base and on that line and the one before, so an
// earlier scan with the same three that went past line i ends where this one would. Rows
// whose first cells alternate between a few starts keep one scan each.
std::size_t TableFinder::scan_end(std::size_t i) {
  const TextLine& head = lines_[i];
  const float s = head.size;
  const float x0 = head.segments.front().x_start;
  const float base = typical_ ? *typical_ : 1.2f * s;
  const ScanKey key{std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(x0),
                    std::bit_cast<uint32_t>(base)};
  if (auto it = scans_.find(key); it != scans_.end() && it->second.first <= i &&
                                  i < it->second.end)
    return it->second.end;
  std::size_t e = i + 1;
  for (; e < lines_.size(); ++e) {
    const TextLine& line = lines_[e];
    if (std::fabs(line.size - s) > 0.25f * s) break;
    if (lines_[e - 1].y - line.y > 2.2f * larger_of(base, line.size)) break;
    if (line.segments.size() == 1 && line.segments.front().x_start < x0 + 24) break;
  }
  scans_[key] = Scan{i, e};
  return e;
}

void TableFinder::take(std::size_t line, bool add) {
  if (lines_[line].segments.size() < 2) return;
  for (const Segment& seg : lines_[line].segments) {
    const uint32_t key = total_order_key(seg.x_start);
    if (add) {
      auto [it, inserted] = starts_.try_emplace(key, Start{seg.x_start, 0});
      if (++it->second.count == 1) change_gaps(it, true);
      ++count_;
    } else if (auto it = starts_.find(key); it != starts_.end()) {
      --count_;
      if (--it->second.count == 0) {
        change_gaps(it, false);
        starts_.erase(it);
      }
    }
  }
}

// Keeps the gaps between neighbouring finite starts up to date as a start value enters or
// leaves. Finite values lie together in totalOrder, the infinities and NaNs at the ends.
void TableFinder::change_gaps(std::map<uint32_t, Start>::iterator it, bool entering) {
  const float v = it->second.value;
  if (!std::isfinite(v)) {
    nonfinite_ += entering ? 1 : -1;
    return;
  }
  std::optional<double> before, after;
  if (it != starts_.begin() && std::isfinite(std::prev(it)->second.value))
    before = std::prev(it)->second.value;
  if (std::next(it) != starts_.end() && std::isfinite(std::next(it)->second.value))
    after = std::next(it)->second.value;
  auto drop = [this](double gap) { gaps_.erase(gaps_.find(gap)); };
  if (entering) {
    if (before && after) drop(*after - *before);
    if (before) gaps_.insert(double(v) - *before);
    if (after) gaps_.insert(*after - double(v));
  } else {
    if (before) drop(double(v) - *before);
    if (after) drop(*after - double(v));
    if (before && after) gaps_.insert(*after - *before);
  }
}

// Whether the kept starts surely make more than 8 columns, or surely only one, without
// clustering them. A mean is never right of its cluster's largest value nor left of its
// smallest, give or take the rounding of the sums, which the margin covers (relative error of n
// single-precision additions below n × 2^-24 of the largest magnitude, and one more rounding
// each for the mean and the difference). So a start more than 8 points plus the margin right of
// the one before it opens a column, and starts spread over less than 8 points minus the margin
// all join the first.
bool TableFinder::surely_no_table() const {
  if (nonfinite_ > 0 || starts_.empty()) return false;
  const double lowest = starts_.begin()->second.value;
  const double highest = std::prev(starts_.end())->second.value;
  const double largest = std::max(std::fabs(lowest), std::fabs(highest));
  // Beyond these the rounding bound grows faster than the margin, or sums might overflow.
  if (count_ > (std::size_t(1) << 22) || double(count_) * largest > 1e37) return false;
  const double margin = 8 * std::ldexp(1.0, -20) + double(count_ + 2) * std::ldexp(1.0, -23) *
                        largest + std::ldexp(largest, -39) + std::ldexp(1.0, -140);
  if (highest - lowest < 8 - margin) return true;
  if (gaps_.size() < 8) return false;
  auto gap = gaps_.rbegin();
  std::advance(gap, 7);
  return *gap > 8 + margin;
}

// Brings the kept column starts to those of lines [first, end).
void TableFinder::view(std::size_t first, std::size_t end) {
  if (end <= view_first_ || first >= view_end_) {
    starts_.clear();
    gaps_.clear();
    nonfinite_ = 0;
    count_ = 0;
    view_first_ = view_end_ = first;
  }
  for (; view_first_ < first; ++view_first_) take(view_first_, false);
  while (view_first_ > first) take(--view_first_, true);
  for (; view_end_ < end; ++view_end_) take(view_end_, true);
  while (view_end_ > end) take(--view_end_, false);
}

// The means of the kept starts clustered within 8 points, left to right, exactly as if each
// start were added on its own; nothing as soon as a ninth column opens, since clusters are only
// ever added.
std::optional<std::vector<float>> TableFinder::cluster() const {
  std::vector<float> sums, counts;
  for (const auto& [key, start] : starts_) {
    const float v = start.value;
    bool bulk = true;
    for (uint32_t left = start.count; left > 0; --left) {
      if (!sums.empty() && v - sums.back() / counts.back() <= 8.0f) {
        // The copies of v only pull the mean towards v, so once one joins, the rest join too
        // (while no sum rounds).
        if (auto sum = bulk ? repeated_sum(sums.back(), counts.back(), v, left) : std::nullopt) {
          sums.back() = *sum;
          counts.back() += static_cast<float>(left);
          break;
        }
        bulk = false;
        sums.back() += v;
        counts.back() += 1;
      } else {
        if (sums.size() == 8) return std::nullopt;
        sums.push_back(v);
        counts.push_back(1);
      }
    }
  }
  std::vector<float> means;
  for (std::size_t c = 0; c < sums.size(); ++c) means.push_back(sums[c] / counts[c]);
  return means;
}

std::optional<TableMatch> TableFinder::at(std::size_t i) {
  const std::size_t e = scan_end(i);
  // Line i counts whatever its segments.
  const std::size_t counted = 1 + segmented_before_[e] - segmented_before_[i + 1];
  if (counted < 2) return std::nullopt;

  view(i, e);
  if (surely_no_table()) return std::nullopt;
  const std::optional<std::vector<float>> clustered = cluster();
  if (!clustered || clustered->size() < 2) return std::nullopt;
  return table_of(lines_, i, e, *clustered);
}

TableMatch table_of(const std::vector<TextLine>& lines, std::size_t first, std::size_t end,
                    const std::vector<float>& columns) {
  const std::size_t k = columns.size();
  TableMatch match;
  match.end = end;
  auto& rows = match.table.rows;
  float right = 0;
  for (std::size_t j = first; j < end; ++j) {
    const TextLine& line = lines[j];
    if (line.x_end > right) right = line.x_end;
    if (j == first || line.segments.size() >= 2) rows.emplace_back(k);
    for (const Segment& seg : line.segments) {
      std::size_t col = 0;
      for (std::size_t c = 0; c < k; ++c)
        if (columns[c] <= seg.x_start + 8) col = c;
      std::vector<TextRun>& cell = rows.back()[col];
      if (!cell.empty()) cell.back().text += ' ';
      for (const TextRun& run : seg.runs) push_run(cell, run.text, run.bold, run.italic, run.size);
    }
  }
  match.table.col_widths = column_widths(columns);
  const float last = right - columns.back();
  match.table.col_widths.push_back(std::isnan(last) ? 40.0f : std::max(last, 40.0f));
  return match;
}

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

namespace {

// Runs `work(k)` for every k below `count` on up to `threads` threads, the caller's among them,
// each taking the next index in turn. The first exception stops the handing out and is thrown
// again here once every thread is back; without spare threads the caller does all the work.
template <typename Work>
void for_each_index(std::size_t count, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  const auto run = [&] {
    for (std::size_t k = next++; k < count && !failed; k = next++) {
      try {
        work(k);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads && i < count; ++i) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

LayoutDoc build_layout_doc(const std::vector<LayoutPage>& pages, float body_size,
                           const std::vector<PageLines>* lines) {
  LayoutDoc doc;
  if (!pages.empty()) {
    doc.width = pages.front().width;
    doc.height = pages.front().height;
  }
  // A page's blocks depend on that page and the body size alone: the pages are assembled side
  // by side and their blocks joined in page order.
  std::vector<std::vector<Block>> assembled(pages.size());
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for_each_index(pages.size(), threads, [&](std::size_t k) {
    assembled[k] = lines != nullptr && k < lines->size()
                       ? assemble_page(pages[k], (*lines)[k], body_size)
                       : assemble_page(pages[k], body_size);
  });
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (k > 0) doc.blocks.push_back(PageBreakBlock{});
    for (Block& block : assembled[k]) doc.blocks.push_back(std::move(block));
    std::vector<Block>().swap(assembled[k]);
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

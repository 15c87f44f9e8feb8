#include "pdf/layout/layout_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "pdf/layout/float_order.h"
#include "pdf/layout/layout_lines.h"

namespace tarvolin {

namespace {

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

std::vector<float> column_widths(const std::vector<float>& starts) {
  std::vector<float> widths;
  for (std::size_t c = 1; c < starts.size(); ++c) widths.push_back(starts[c] - starts[c - 1]);
  return widths;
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

}  // namespace tarvolin

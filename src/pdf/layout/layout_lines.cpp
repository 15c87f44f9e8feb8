#include "pdf/layout/layout_lines.h"

#include <algorithm>
#include <cmath>

#include "pdf/layout/float_order.h"
#include "pdf/layout/unicode_class.h"
#include "utf8.h"

namespace tarvolin {

std::optional<float> percentile(std::vector<float> values, float p) {
  if (values.empty()) return std::nullopt;
  float at = std::floor(p * static_cast<float>(values.size() - 1));
  std::size_t index = at > 0 ? static_cast<std::size_t>(at) : 0;  // NaN and negatives give 0
  index = std::min(index, values.size() - 1);
  // Only the element at the index is wanted; values equal in totalOrder are the same bits.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end(),
                   [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  return values[index];
}

namespace {

constexpr char32_t kSpace = 0x20;

bool is_control(uint32_t ch) { return ch < 32 || (ch >= 127 && ch <= 159); }

// Trailing white space leaves the segment's text; runs that become empty go with it.
void close_segment(std::vector<TextRun>& runs) {
  while (!runs.empty()) {
    std::string_view kept = trim_white_space_end(runs.back().text);
    if (!kept.empty()) {
      runs.back().text.resize(kept.size());
      return;
    }
    runs.pop_back();
  }
}

// The size of the group of like-sized runs holding the most characters; the later group on a tie.
float dominant_size(const std::vector<Segment>& segments) {
  struct Group {
    float size;
    std::size_t count;
  };
  std::vector<Group> groups;
  for (const Segment& seg : segments) {
    for (const TextRun& run : seg.runs) {
      std::size_t n = count_chars(run.text);
      auto it = std::find_if(groups.begin(), groups.end(),
                             [&](const Group& g) { return std::fabs(g.size - run.size) < 0.6f; });
      if (it != groups.end())
        it->count += n;
      else
        groups.push_back({run.size, n});
    }
  }
  if (groups.empty()) return 10.0f;
  const Group* best = &groups.front();
  for (const Group& g : groups)
    if (g.count >= best->count) best = &g;
  return best->size;
}

// Whether a line holds right-to-left letters, and then whether it reads from the right: when
// they outnumber the left-to-right letters.
std::optional<bool> line_direction(const std::vector<LayoutChar>& chars) {
  std::size_t rtl = 0, ltr = 0;
  for (const LayoutChar& c : chars) {
    if (is_right_to_left(c.ch)) ++rtl;
    else if (is_left_to_right(c.ch)) ++ltr;
  }
  if (rtl == 0) return std::nullopt;
  return rtl > ltr;
}

// Puts a segment's characters, laid out left to right, in the order they are read; the runs are
// rebuilt from them, each character keeping its style.
void read_in_order(Segment& segment, bool rtl) {
  std::vector<char32_t> shown;
  std::vector<const TextRun*> style;
  for (const TextRun& run : segment.runs) {
    for (std::size_t i = 0; i < run.text.size();) {
      const Utf8Char c = decode_utf8(run.text, i);
      i += c.length;
      shown.push_back(c.code);
      style.push_back(&run);
    }
  }
  std::vector<TextRun> runs;
  std::string text;
  for (std::size_t k : reading_order(shown, rtl)) {
    text.clear();
    append_utf8(text, shown[k]);
    push_run(runs, text, style[k]->bold, style[k]->italic, style[k]->size);
  }
  segment.runs = std::move(runs);
}

}  // namespace

void push_run(std::vector<TextRun>& runs, std::string_view text, uint8_t bold, uint8_t italic,
              float size) {
  if (text.empty()) return;
  if (!runs.empty()) {
    TextRun& last = runs.back();
    if (last.bold == bold && last.italic == italic && std::fabs(last.size - size) < 0.6f) {
      last.text.append(text);
      return;
    }
  }
  runs.push_back(TextRun{std::string(text), size, bold, italic});
}

std::optional<TextLine> split_segments(std::vector<LayoutChar> chars) {
  std::stable_sort(chars.begin(), chars.end(), [](const LayoutChar& a, const LayoutChar& b) {
    return total_order_key(a.x0) < total_order_key(b.x0);
  });
  std::vector<Segment> segments;
  std::vector<TextRun> runs;
  float start = 0;
  const LayoutChar* prev = nullptr;
  std::string text;
  for (const LayoutChar& c : chars) {
    const bool space = c.ch == kSpace;
    if (space && (prev == nullptr || prev->ch == kSpace)) continue;
    if (prev != nullptr) {
      const float gap = c.x0 - prev->x1;
      // Gaps are measured against the font's magnitude: under a flipped text matrix the size is
      // negative, and every gap would otherwise split the line into single letters.
      const float m = larger_of(std::fabs(c.size), std::fabs(prev->size));
      if (!space && gap > 2.5f * m) {
        close_segment(runs);
        if (!runs.empty()) segments.push_back(Segment{std::move(runs), start, prev->x1});
        runs.clear();
        start = c.x0;
      } else if (gap > 0.25f * m && !space && prev->ch != kSpace) {
        // A word space the PDF positioned instead of writing.
        push_run(runs, " ", prev->bold, prev->italic, prev->size);
      }
    } else {
      start = c.x0;
    }
    if (space && !runs.empty()) {
      // A space shows no glyph: it takes the style of the character before it. The engine's
      // own inserted spaces report a size of 1, which would shrink the gap to nothing in Word.
      push_run(runs, " ", prev->bold, prev->italic, prev->size);
    } else if (!space) {
      text.clear();
      append_utf8(text, c.ch);
      push_run(runs, text, c.bold, c.italic, c.size);
    }
    prev = &c;
  }
  close_segment(runs);
  if (!runs.empty())
    segments.push_back(Segment{std::move(runs), start, prev != nullptr ? prev->x1 : start});
  if (segments.empty()) return std::nullopt;

  TextLine line;
  if (const std::optional<bool> rtl = line_direction(chars)) {
    for (Segment& segment : segments) read_in_order(segment, *rtl);
    line.rtl = *rtl;
  }
  line.y = chars.front().y;
  line.x_start = segments.front().x_start;
  line.x_end = segments.back().x_end;
  line.size = dominant_size(segments);
  line.segments = std::move(segments);
  return line;
}

std::vector<TextLine> page_lines(std::vector<LayoutChar> chars) {
  std::erase_if(chars, [](const LayoutChar& c) { return is_control(c.ch); });
  std::stable_sort(chars.begin(), chars.end(), [](const LayoutChar& a, const LayoutChar& b) {
    uint32_t ya = total_order_key(a.y), yb = total_order_key(b.y);
    if (ya != yb) return ya > yb;
    return total_order_key(a.x0) < total_order_key(b.x0);
  });

  std::vector<TextLine> lines;
  std::vector<LayoutChar> raw;
  float first_y = 0;
  float largest = 0;  // the largest size in the raw line; NaN sizes are passed over
  auto flush = [&] {
    if (raw.empty()) return;
    if (auto line = split_segments(std::move(raw))) lines.push_back(std::move(*line));
    raw.clear();
  };
  for (const LayoutChar& c : chars) {
    if (!raw.empty()) {
      const float tolerance = 0.35f * larger_of(largest, c.size);
      if (!(std::fabs(first_y - c.y) <= tolerance)) flush();
    }
    if (raw.empty()) {
      first_y = c.y;
      largest = 0;
    }
    if (c.size > largest) largest = c.size;
    raw.push_back(c);
  }
  flush();
  return lines;
}

namespace {
// The line's segments in reading order.
const Segment& segment_read(const TextLine& line, std::size_t i) {
  return line.rtl ? line.segments[line.segments.size() - 1 - i] : line.segments[i];
}
}  // namespace

std::vector<TextRun> line_runs(const TextLine& line) {
  std::vector<TextRun> runs;
  for (std::size_t i = 0; i < line.segments.size(); ++i) {
    if (i > 0 && !runs.empty()) runs.back().text += ' ';
    for (const TextRun& run : segment_read(line, i).runs)
      push_run(runs, run.text, run.bold, run.italic, run.size);
  }
  return runs;
}

std::string line_text(const TextLine& line) {
  std::string text;
  for (std::size_t i = 0; i < line.segments.size(); ++i) {
    if (i > 0) text += ' ';
    for (const TextRun& run : segment_read(line, i).runs) text += run.text;
  }
  return text;
}

std::vector<float> line_gaps(const std::vector<TextLine>& lines) {
  std::vector<float> gaps;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const TextLine& prev = lines[i - 1];
    const TextLine& cur = lines[i];
    if (!(std::fabs(prev.size - cur.size) < 0.6f)) continue;
    const float d = prev.y - cur.y;
    if (d > 0 && d < 3 * prev.size) gaps.push_back(d);
  }
  return gaps;
}

std::optional<float> typical_gap(const std::vector<TextLine>& lines) {
  return percentile(line_gaps(lines), 0.25f);
}

}  // namespace tarvolin

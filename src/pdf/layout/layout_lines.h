#pragma once
// From the characters of one page to its lines: reading order, baselines, segments split at large
// gaps, the word spaces a PDF leaves out, styled runs and each line's dominant size.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/layout/layout_types.h"

namespace tarvolin {

// The page's lines, top to bottom. Control characters are dropped first.
std::vector<TextLine> page_lines(std::vector<LayoutChar> chars);
// One raw line (characters within the baseline tolerance) as a line; nothing when it holds no text.
std::optional<TextLine> split_segments(std::vector<LayoutChar> chars);
// Appends `text` to the last run when its style matches (sizes within 0.6 pt), else a new run.
void push_run(std::vector<TextRun>& runs, std::string_view text, uint8_t bold, uint8_t italic,
              float size);
// The line's runs as one list, one space between its segments.
std::vector<TextRun> line_runs(const TextLine& line);
std::string line_text(const TextLine& line);
// Baseline distances between consecutive lines of like size, in line order.
std::vector<float> line_gaps(const std::vector<TextLine>& lines);
// The page's typical line distance: the lower quartile of its gaps.
std::optional<float> typical_gap(const std::vector<TextLine>& lines);

}  // namespace tarvolin

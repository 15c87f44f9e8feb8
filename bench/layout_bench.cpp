// The cost of turning a page's characters into blocks on one long page of segmented lines,
// against the same number of characters spread over 50 short pages. Every line holds one-letter
// columns, more than a table may have (or two starting 7 points apart in a tiny font: a single
// column), so each line's table attempt fails and the walk tries again at the next line. Prints the medians and the ratios; a long page should cost a few times
// the short pages at most.
//
//     layout_bench [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pdf/layout/layout_blocks.h"

namespace tarvolin {
namespace {

using Clock = std::chrono::steady_clock;

// `lines` lines of `columns` one-letter words `step` points apart, 1.3 x `size` between baselines;
// with `jitter`, each line's words sit a little more to the right, in 13 steps of 0.01 point.
LayoutPage grid_page(int lines, int columns, bool jitter = false, float step = 40,
                     float size = 10) {
  LayoutPage page;
  page.width = 72 + step * float(columns) + 72;
  const float pitch = 1.3f * size;
  page.height = 72 + pitch * float(lines) + 72;
  for (int row = 0; row < lines; ++row) {
    const float y = page.height - 72 - pitch * float(row);
    for (int c = 0; c < columns; ++c) {
      const float x = 72 + step * float(c) + (jitter ? 0.01f * float(row % 13) : 0.0f);
      page.chars.push_back(LayoutChar{uint32_t('a' + c % 26), x, x + size / 2, y, size, 0, 0});
    }
  }
  return page;
}

// The median wall time of building the document of `pages`, in milliseconds.
double median_ms(const std::vector<LayoutPage>& pages, int runs, std::size_t& blocks) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    const LayoutDoc doc = build_layout_doc(pages, 10);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    blocks = doc.blocks.size();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace
}  // namespace tarvolin

int main(int argc, char** argv) {
  using namespace tarvolin;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::size_t blocks = 0;
  const std::vector<LayoutPage> short_pages(50, grid_page(100, 10));
  const double anchor = median_ms(short_pages, runs, blocks);
  std::printf("50 pages of 100 x 10 glyphs: %.2f ms (%zu blocks)\n", anchor, blocks);
  struct Long {
    int lines, columns;
    bool jitter;
    float step = 40, size = 10;
  };
  const Long longs[] = {{5000, 10, false}, {2500, 20, false}, {5000, 10, true},
                        {25000, 2, false, 7, 2}, {25000, 2, true, 7, 2}};
  for (const Long& l : longs) {
    const double ms =
        median_ms({grid_page(l.lines, l.columns, l.jitter, l.step, l.size)}, runs, blocks);
    std::printf("1 page of %d x %d glyphs %g apart%s: %.2f ms (%zu blocks), %.2fx the 50 pages\n",
                l.lines, l.columns, l.step, l.jitter ? ", starts off by up to 0.12" : "", ms,
                blocks, ms / anchor);
  }
  return 0;
}

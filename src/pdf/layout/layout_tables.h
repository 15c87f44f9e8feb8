#pragma once
// Tables from a page's lines: runs of lines whose segments start at a few shared columns.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "pdf/layout/layout_types.h"

namespace tarvolin {

// The differences of consecutive column starts.
std::vector<float> column_widths(const std::vector<float>& starts);

// A table found at a line: the block and the index of the first line after it.
struct TableMatch {
  TableBlock table;
  std::size_t end = 0;
};
// The table attempts of one page, in walk order. Attempts at consecutive lines share their
// work, since a long run of segmented lines where no table forms is tried at every line: an
// attempt whose line has the size and first start of an earlier attempt that reached past it
// ends where that one ended, and the column starts of the lines in view are kept as distinct
// values with counts, updated by the lines that enter or leave the view, together with the
// gaps between neighbouring values, which tell a run of too many columns (or of one) without
// clustering.
class TableFinder {
 public:
  TableFinder(const std::vector<TextLine>& lines, std::optional<float> typical);
  std::optional<TableMatch> at(std::size_t i);

 private:
  std::size_t scan_end(std::size_t i);
  void view(std::size_t first, std::size_t end);
  struct Start {
    float value = 0;
    uint32_t count = 0;
  };
  void take(std::size_t line, bool add);
  void change_gaps(std::map<uint32_t, Start>::iterator it, bool entering);
  bool surely_no_table() const;
  std::optional<std::vector<float>> cluster() const;

  using ScanKey = std::tuple<uint32_t, uint32_t, uint32_t>;  // size, first start, base bits
  struct Scan {
    std::size_t first = 0;
    std::size_t end = 0;
  };

  const std::vector<TextLine>& lines_;
  std::optional<float> typical_;
  std::vector<std::size_t> segmented_before_;  // lines with 2+ segments before each index
  std::map<ScanKey, Scan> scans_;
  std::map<uint32_t, Start> starts_;  // by totalOrder key
  std::multiset<double> gaps_;        // between neighbouring finite values of starts_
  std::size_t nonfinite_ = 0;         // infinite or NaN values in starts_
  std::size_t count_ = 0;             // starts kept, with their repeats
  std::size_t view_first_ = 0;
  std::size_t view_end_ = 0;
};
// One table attempt on its own.
std::optional<TableMatch> find_table(const std::vector<TextLine>& lines, std::size_t i,
                                     std::optional<float> typical);
// The table of lines [first, end) over the given column starts: rows, cells and widths.
TableMatch table_of(const std::vector<TextLine>& lines, std::size_t first, std::size_t end,
                    const std::vector<float>& columns);

}  // namespace tarvolin

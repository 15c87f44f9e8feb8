// The reading frame of a page: the quarter turn most of its letters run upright in.
#include "pdf/layout/layout_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8.h"

namespace tarvolin {
namespace {

// A page's characters as the engine reports them: `text`, every character running in
// `quarter` (-1: with the page). White space in it takes the turn of what comes before it, as
// the reading does.
void add_run(std::vector<RawChar>& raw, const std::string& text, int quarter) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    i += c.length;
    RawChar r;
    r.u = static_cast<unsigned int>(c.code);
    r.quarter = quarter;
    raw.push_back(r);
  }
}

TEST(PageTurn, MajorityOfLettersTiesGoToThePageAsShown) {
  struct Run {
    std::string text;
    int quarter;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    int shown;  // the page's own turn
    int want;
  };
  const Case cases[] = {
      {"the most letters win over the page's own turn", {{"abc", 0}, {"de", 1}}, 1, 0},
      {"white space does not vote", {{"ab", 0}, {"c    ", 1}}, 0, 0},
      {"white space alone does not vote", {{"a", 0}, {"   ", 1}}, 0, 0},
      {"a page turned a quarter, as many upright as turned letters",
       {{"ab", 0}, {"cd", 1}}, 1, 1},
      {"a page turned three quarters, as many upright as turned letters",
       {{"cd", 3}, {"ab", 0}}, 3, 3},
      {"an unturned page, as many turned as upright letters", {{"ab", 1}, {"cd", 0}}, 0, 0},
      {"a tie between turns the page is not shown in goes to the smaller",
       {{"ab", 3}, {"cd", 1}}, 0, 1},
      {"characters running with the page do not vote", {{"abcd", -1}, {"e", 1}}, 0, 1},
      {"no votes: the page's own turn", {{"  ", 1}, {"ab", -1}}, 2, 2},
  };
  for (const Case& c : cases) {
    std::vector<RawChar> raw;
    for (const Run& run : c.runs) add_run(raw, run.text, run.quarter);
    EXPECT_EQ(page_turn(raw, c.shown), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin

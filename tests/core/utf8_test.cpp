#include "utf8.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

constexpr const char* kFFFD = "\xEF\xBF\xBD";

TEST(Utf8, LossyRepairReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", std::string("a") + kFFFD + "b"},
      {"\xC0\xAF", std::string(kFFFD) + kFFFD},                // overlong lead byte
      {"\xE0\x80\x80", std::string(kFFFD) + kFFFD + kFFFD},    // overlong three-byte form
      {"\xED\xA0\x80", std::string(kFFFD) + kFFFD + kFFFD},    // surrogate
      {"\xF4\x90\x80\x80", std::string(kFFFD) + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xE2\x82x", std::string(kFFFD) + "x"},                 // truncated, one replacement
      {"\xF0\x9F\x98", kFFFD},                                 // truncated at the end
      {"\x80", kFFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fx\x85", "x\x85"},          // a lone 0x85 byte is ill-formed, not NEL
      {"\xC2\x85x\xC2\xA0", "x"},            // NEL and no-break space as characters
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},    // ogham space mark, hair space
      {"\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},    // zero-width space has no White_Space property
      {" \xFF ", "\xFF"},
      {" \t ", ""},
      {"", ""},
      {"a\xE2\x80 ", "a\xE2\x80"},              // a cut sequence after the last letter stays
      {"x \xC2\xA0\xE2\x80\x8A", "x"},         // white space of several kinds after it goes
      {"\xE3\x80\x80\xE2\x82\xAC\xE3\x80\x80", "\xE2\x82\xAC"},  // no ASCII letter at all
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8, TrimOneEndKeepsTheOther) {
  struct Case {
    std::string in;
    std::string start;
    std::string end;
  } cases[] = {
      {" a ", "a ", " a"},
      {"\xC2\xA0" "a\xC2\xA0", "a\xC2\xA0", "\xC2\xA0" "a"},
      {"a\xC2", "a\xC2", "a\xC2"},                          // a lead byte cut off at the end
      {"\x80 a \x80 ", "\x80 a \x80 ", "\x80 a \x80"},
      {"\xE2\x80\x8A", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_white_space_end(c.in), c.end) << c.in;
  }
}

TEST(Utf8, CountsCharactersAsTheDecoderReadsThem) {
  struct Case {
    std::string in;
    std::size_t n;
  } cases[] = {
      {"", 0}, {"abc", 3}, {"\xC3\xA9t\xC3\xA9", 3}, {"\xF0\x9F\x98\x80", 1},
      {"\x80", 1}, {"\xE2\x82x", 2}, {"\xF0\x9F\x98", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count_chars(c.in), c.n) << c.in;
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks how PDF requests are read from JSON and how page-range texts are parsed. Each request
 * text is parsed with repeated-key noting and passed to deserialize_pdf_request. A case either
 * compares the dumped pdf_request_json form with the expected text or compares the reader's exact
 * error words. The round-trip test feeds a stored form back through the reader. The page-range
 * tests give parse_page_ranges a text and a page count and expect either the ranges or the one
 * message from page_ranges_message.
 */
#include "pdf/pdf_request.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using nlohmann::json;

// A non-null `stored` marks a case that must succeed, and `error` is then ignored; a null `stored`
// marks a case that must fail with exactly `error`.
struct ReadCase {
  const char* request;  // JSON
  const char* stored;   // the stored form, or null when reading fails
  const char* error;    // the reader's message when it fails
};

// Requests come as objects, where "op" may sit anywhere and unknown members are dropped, or as
// arrays, where the tag comes first and the fields follow in variant order. The expected stored
// text lists members alphabetically, with defaults such as dpi 150, pageSize "fit" and null ranges
// or pages filled in.
TEST(PdfRequestRead, ReadsOrRefusesWithTheReadersWords) {
  // In array length messages the tag is not counted: ["rotate","a.pdf"] holds 1 element against
  // Rotate's 3 (input, degrees, pages).
  const ReadCase cases[] = {
        // Defaults and the stored member order.
        {R"({"op":"toImages","input":"a.pdf","format":"png"})",
                 R"({"dpi":150,"format":"png","input":"a.pdf","op":"toImages"})", nullptr},
        {R"({"op":"toImages","input":"a.pdf","format":"jpg","dpi":100})",
                 R"({"dpi":100,"format":"jpg","input":"a.pdf","op":"toImages"})", nullptr},
        {R"({"op":"fromImages","inputs":[]})",
                 R"({"inputs":[],"op":"fromImages","pageSize":"fit"})", nullptr},
        {R"({"op":"split","input":"a.pdf"})",
                 R"({"input":"a.pdf","op":"split","ranges":null})", nullptr},
        {R"({"inputs":["a.pdf","b.pdf"],"extra":1,"op":"merge"})",
                 R"({"inputs":["a.pdf","b.pdf"],"op":"merge"})", nullptr},
        {R"(["rotate","a.pdf",90])",
                 R"({"degrees":90,"input":"a.pdf","op":"rotate","pages":null})", nullptr},
        {R"(["toText","a.pdf","html"])",
                 R"({"format":"html","input":"a.pdf","op":"toText"})", nullptr},
        {R"({"op":"toWord","input":"a.pdf"})", R"({"input":"a.pdf","op":"toWord"})",
                 nullptr},
        {R"(["fromImages",["a.png"],"letter"])",
                 R"({"inputs":["a.png"],"op":"fromImages","pageSize":"letter"})", nullptr},
        // The tag.
        {R"({"input":"a.pdf"})", nullptr, "missing field `op`"},
        {R"([])", nullptr, "missing field `op`"},
        {R"("merge")", nullptr,
                 "invalid type: string \"merge\", expected internally tagged enum PdfRequest"},
        {R"({"op":"Merge","inputs":[]})", nullptr,
                 "unknown variant `Merge`, expected one of `merge`, `split`, `rotate`, "
                 "`toImages`, `fromImages`, `toWord`, `toText`"},
        {R"({"op":3})", nullptr, "invalid type: integer `3`, expected variant identifier"},
        {R"({"op":"merge","inputs":[],"op":"split"})", nullptr, "duplicate field `op`"},
        // Fields.
        {R"({"op":"rotate","input":"a.pdf"})", nullptr, "missing field `degrees`"},
        {R"({"op":"rotate","input":"a.pdf","degrees":-90})", nullptr,
                 "invalid value: integer `-90`, expected u32"},
        {R"({"op":"rotate","input":"a.pdf","degrees":4294967296})", nullptr,
                 "invalid value: integer `4294967296`, expected u32"},
        {R"({"op":"rotate","input":"a.pdf","degrees":90.5})", nullptr,
                 "invalid type: floating point `90.5`, expected u32"},
        {R"({"op":"merge","inputs":"a.pdf"})", nullptr,
                 "invalid type: string \"a.pdf\", expected a sequence"},
        {R"({"op":"merge","inputs":["a.pdf",5]})", nullptr,
                 "invalid type: integer `5`, expected a string"},
        {R"({"op":"toText","input":"a.pdf","format":"HTML"})", nullptr,
                 "unknown variant `HTML`, expected `txt` or `html`"},
        {R"({"op":"fromImages","inputs":[],"pageSize":"A4"})", nullptr,
                 "unknown variant `A4`, expected one of `fit`, `a4`, `letter`"},
        {R"({"op":"toImages","input":"a.pdf","format":1})", nullptr,
                 "invalid type: integer `1`, expected string or map"},
        {R"({"op":"split","input":"a.pdf","ranges":5})", nullptr,
                 "invalid type: integer `5`, expected a string"},
        // A repeated key: refused for the variant's fields, ignored for members no variant knows.
        {R"({"op":"merge","inputs":["a.pdf"],"inputs":["b.pdf"]})", nullptr,
                 "duplicate field `inputs`"},
        {R"({"op":"toWord","input":"a.pdf","extra":1,"extra":2})",
                 R"({"input":"a.pdf","op":"toWord"})", nullptr},
        {R"({"op":"toWord","input":"a.pdf","inputs":1,"inputs":2})",
                 R"({"input":"a.pdf","op":"toWord"})", nullptr},
        // Values present are read before a missing field or a wrong length is refused.
        {R"({"op":"rotate","degrees":-1})", nullptr,
                 "invalid value: integer `-1`, expected u32"},
        {R"(["rotate",5])", nullptr, "invalid type: integer `5`, expected a string"},
        {R"(["toWord",5,"b"])", nullptr, "invalid type: integer `5`, expected a string"},
        // The array form's lengths.
        {R"(["rotate","a.pdf"])", nullptr,
                 "invalid length 1, expected struct variant PdfRequest::Rotate with 3 elements"},
        {R"(["merge"])", nullptr,
                 "invalid length 0, expected struct variant PdfRequest::Merge with 1 element"},
        {R"(["toWord","a.pdf","b"])", nullptr,
                 "invalid length 2, expected 1 element in sequence"},
        {R"(["split","a.pdf",null,3])", nullptr,
                 "invalid length 3, expected 2 elements in sequence"}};
  for (const ReadCase& c : cases) {
    // The duplicate-field cases depend on note_repeated_keys(); without it the parser would keep
    // only one of the repeated members.
    auto read = deserialize_pdf_request(json::parse(c.request, note_repeated_keys()));
    if (c.stored) {
      // ASSERT stops the whole table at the first failing case, and the message shows the reader's
      // error.
      ASSERT_TRUE(read) << c.request << ": " << read.error();
      EXPECT_EQ(pdf_request_json(*read).dump(), c.stored) << c.request;
    } else {
      ASSERT_FALSE(read) << c.request;
      EXPECT_EQ(read.error(), c.error) << c.request;
    }
  }
}

// These texts are parsed without note_repeated_keys, and the stored json is fed back as a value,
// not as text.
TEST(PdfRequestRead, StoredFormReadsBackToItself) {
  const char* requests[] = {
      R"({"op":"rotate","input":"a.pdf","degrees":180,"pages":"1-2"})",
      R"({"op":"toImages","input":"a.pdf","format":"jpg","dpi":300})",
      R"({"op":"fromImages","inputs":["a.png","b.jpg"],"pageSize":"a4"})",
  };
  for (const char* text : requests) {
    auto first = deserialize_pdf_request(json::parse(text));
    ASSERT_TRUE(first);
    const json stored = pdf_request_json(*first);
    auto again = deserialize_pdf_request(stored);
    ASSERT_TRUE(again);
    // The comparison is between json values, so member order in the dump plays no part here.
    EXPECT_EQ(pdf_request_json(*again), stored);
  }
}

// Because empty `ranges` marks a failure case, the table cannot express a success that yields no
// ranges.
struct RangeCase {
  const char* text;
  uint32_t pages;
  std::vector<PageRange> ranges;  // empty: an error
};

// Ranges are 1-based and inclusive, and must lie within `pages`. "8-" runs to the last page,
// giving {8, 10} of 10. Duplicates stay in order, a leading "+" or zero is accepted, and empty
// items between commas are skipped. An open start "-2", an inner space "1 0", a value beyond u32,
// or any text at all with 0 pages is refused.
TEST(ParsePageRanges, TableOfTexts) {
  const RangeCase cases[] = {
      {"1-3, 5, 8-10", 10, {{1, 3}, {5, 5}, {8, 10}}},
      {"8-", 10, {{8, 10}}},
      {"3 ,  3", 10, {{3, 3}, {3, 3}}},
      {"+2", 10, {{2, 2}}},
      {"02", 10, {{2, 2}}},
      {" 2 - 4 ,, ", 10, {{2, 4}}},
      {"10", 10, {{10, 10}}},
      {"1-1", 1, {{1, 1}}},
      {"5-3", 10, {}},
      {"0", 10, {}},
      {"11", 10, {}},
      {"-2", 10, {}},
      {"1-2-3", 10, {}},
      {"a", 10, {}},
      {"1 0", 10, {}},
      {",", 10, {}},
      {"", 10, {}},
      {"4294967296", 10, {}},
      {"1-+", 10, {}},
      {"1", 0, {}},
  };
  for (const RangeCase& c : cases) {
    auto parsed = parse_page_ranges(c.text, c.pages);
    if (c.ranges.empty()) {
      ASSERT_FALSE(parsed) << '"' << c.text << '"';
      // Every kind of failure yields the same message, which names only the page count.
      EXPECT_EQ(parsed.error(), page_ranges_message(c.pages));
    } else {
      ASSERT_TRUE(parsed) << '"' << c.text << '"';
      EXPECT_EQ(*parsed, c.ranges) << '"' << c.text << '"';
    }
  }
}

TEST(ParsePageRanges, MessageNamesTheCountEvenForOnePage) {
  // The count is inserted as is, so one page still reads "1 pages".
  EXPECT_EQ(page_ranges_message(1),
            "Page ranges look like \u201c1-3, 5, 8-10\u201d (this file has 1 pages).");
  // "2" fails here because it lies beyond the single page, not because of its form.
  EXPECT_EQ(parse_page_ranges("2", 1).error(), page_ranges_message(1));
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks the readers of convert and merge requests and the stored JSON form they write. A request
 * is accepted as an object with named keys or as an array of the fields in a fixed order. Refusals
 * return messages whose exact wording the tables pin. The stored form writes every field with its
 * keys sorted, and reading that form back gives the same text.
 */
#include "media/media_requests.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using nlohmann::json;

TEST(ConvertRequestReader, ObjectAndArrayForms) {
  // Unknown keys such as "extra" are ignored, and an integer clipEnd is read as 4.0.
  auto full = read_convert_request(json::parse(
      R"({"input":"/a.mov","target":"mp4","quality":"high","maxHeight":720,"hevc":true,)"
      R"("audioKbps":128,"clipStart":1.5,"clipEnd":4,"mute":true,"extra":[1]})"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->input, "/a.mov");
  EXPECT_EQ(full->quality, Quality::High);
  EXPECT_EQ(full->max_height, 720u);
  EXPECT_TRUE(full->hevc);
  EXPECT_EQ(full->audio_kbps, 128u);
  EXPECT_EQ(full->clip_start, 1.5);
  EXPECT_EQ(full->clip_end, 4.0);
  EXPECT_TRUE(full->mute);

  // The array form may stop after input and target. The left-off fields take their defaults:
  // balanced quality, no height limit, no mute.
  auto minimal = read_convert_request(json::parse(R"(["/a.mov","mp3"])"));
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_EQ(minimal->quality, Quality::Balanced);
  EXPECT_EQ(minimal->max_height, std::nullopt);
  EXPECT_FALSE(minimal->mute);

  // All nine positions, with nulls for the optional numbers, are accepted, and the third position
  // is the quality.
  auto nulls = read_convert_request(
      json::parse(R"(["/a.mov","mp3","small",null,false,null,null,null,false])"));
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_EQ(nulls->quality, Quality::Small);
}

// An array must hold between two and nine elements: one or ten is refused with the nine-element
// message. Quality is the one optional field here that refuses null. Counts must be integers
// within u32, so 720.0, -1 and 2^32 are all refused. The booleans refuse null and strings, and
// clipStart refuses numeric text.
TEST(ConvertRequestReader, Errors) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct ConvertRequest"},
      {R"(null)", "invalid type: null, expected struct ConvertRequest"},
      {R"(["/a"])", "invalid length 1, expected struct ConvertRequest with 9 elements"},
      {R"(["/a","mp4",null,null,false,null,null,null,false,1])",
       "invalid length 10, expected struct ConvertRequest with 9 elements"},
      {R"({"target":"mp4"})", "missing field `input`"},
      {R"({"input":"/a"})", "missing field `target`"},
      {R"({"input":5,"target":"mp4"})", "invalid type: integer `5`, expected a string"},
      {R"({"input":"/a","target":"mp4","quality":null})",
       "invalid type: null, expected string or map"},
      {R"({"input":"/a","target":"mp4","quality":"medium"})",
       "unknown variant `medium`, expected one of `high`, `balanced`, `small`"},
      {R"({"input":"/a","target":"mp4","maxHeight":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"input":"/a","target":"mp4","maxHeight":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"input":"/a","target":"mp4","audioKbps":128.5})",
       "invalid type: floating point `128.5`, expected u32"},
      {R"({"input":"/a","target":"mp4","maxHeight":720.0})",
       "invalid type: floating point `720.0`, expected u32"},
      {R"({"input":"/a","target":"mp4","hevc":null})", "invalid type: null, expected a boolean"},
      {R"({"input":"/a","target":"mp4","mute":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"input":"/a","target":"mp4","clipStart":"5"})",
       "invalid type: string \"5\", expected f64"},
  };
  for (const Case& c : cases) {
    auto read = read_convert_request(json::parse(c.json));
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
  // The list reader needs a JSON array. When an element is wrong, the reported error is that
  // element's own error.
  EXPECT_EQ(read_convert_requests(json::parse(R"({"input":"/a"})")).error(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(read_convert_requests(json::parse(R"([["/a","mp4"],7])")).error(),
            "invalid type: integer `7`, expected struct ConvertRequest");
}

TEST(ConvertRequestStoredForm, KeysSortedAndReadBackUnchanged) {
  ConvertRequest r;
  r.input = "/in/a \"b\".mov";
  r.target = "mp4";
  r.quality = Quality::Small;
  r.max_height = 720;
  r.clip_end = 12.5;
  // The input holds quotes and a space, so the dump must escape them.
  const std::string stored = convert_request_json(r).dump();
  // Keys are in alphabetical order, and every absent optional is written as null, so each field
  // appears in the stored text.
  EXPECT_EQ(
      stored,
      R"({"audioKbps":null,"clipEnd":12.5,"clipStart":null,"hevc":false,)"
      R"("input":"/in/a \"b\".mov","maxHeight":720,"mute":false,"quality":"small","target":"mp4"})");
  // Reading the stored text and dumping it again must give the same string, which shows no field
  // is lost or altered.
  auto again = read_convert_request(json::parse(stored));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(convert_request_json(*again).dump(), stored);
}

TEST(MergeRequestReader, FormsErrorsAndStoredForm) {
  // A merge request has seven positions: the inputs list, target, quality, maxHeight, hevc,
  // audioKbps and mute. It has no clip fields, so its stored form has none either.
  auto read =
      read_merge_request(json::parse(R"([["/a.mp4","/b.mp4"],"mp4","high",1080,false,96,true])"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->inputs.size(), 2u);
  EXPECT_EQ(merge_request_json(*read).dump(),
            R"({"audioKbps":96,"hevc":false,"inputs":["/a.mp4","/b.mp4"],"maxHeight":1080,)"
            R"("mute":true,"quality":"high","target":"mp4"})");

  // An empty inputs list passes the reader, so the two-input minimum is enforced elsewhere. The
  // input list must be an array of strings.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"(7)", "invalid type: integer `7`, expected struct MergeRequest"},
      {R"([["/a"]])", "invalid length 1, expected struct MergeRequest with 7 elements"},
      {R"([[],"mp4",null,null,false,null,false,0])",
       "invalid length 8, expected struct MergeRequest with 7 elements"},
      {R"({"inputs":"/a","target":"mp4"})", "invalid type: string \"/a\", expected a sequence"},
      {R"({"inputs":["/a",1],"target":"mp4"})", "invalid type: integer `1`, expected a string"},
      {R"({"target":"mp4"})", "missing field `inputs`"},
      {R"({"inputs":[],"target":"mp4","mute":null})", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = read_merge_request(json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks how the app's settings are read, normalised, stored and written. A stored text is read
 * either as an object keyed by camelCase names or as an array giving fields by position;
 * load_settings falls back to the defaults when the text cannot be read and leaves the stored row
 * as it was. Normalisation keeps maxParallel within 1 to 4 and resets an unknown theme or a blank
 * outputDir to its default. The fixture opens a real database in a temporary folder, and with()
 * builds each expected value as a changed copy of the defaults.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvolin {
namespace {

// Starting from default_settings lets each case name only the fields it changes.
Settings with(std::function<void(Settings&)> change) {
  Settings s = default_settings();
  change(s);
  return s;
}

class StoredSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(dir_.path());
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
  }
  // Each call overwrites the same row before loading, so one case's text never carries over into
  // the next.
  Settings load_stored(const std::string& text) {
    EXPECT_TRUE(db_->upsert_setting("app.settings", text).ok());
    return load_settings(*db_);
  }
  testing::TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(StoredSettings, NoRowGivesDefaults) {
  Settings s = load_settings(*db_);
  EXPECT_EQ(s, default_settings());
  EXPECT_EQ(s.max_parallel, 2u);
  EXPECT_EQ(s.theme, "system");
  EXPECT_EQ(s.output_dir, std::nullopt);
  EXPECT_EQ(s.default_quality, Quality::Balanced);
  EXPECT_FALSE(s.reveal_when_done);
}

// Texts that read but break the rules are normalised, not rejected: maxParallel 9 and 4294967295
// become 4 and 0 becomes 1, while a theme in the wrong case falls back to the default. An
// outputDir of only white space (tab, U+3000, no-break space) becomes unset, but one with text
// keeps its spaces. Unknown keys are ignored even when they hold duplicates, key names are case
// sensitive, surrounding white space is allowed, and an array may be shorter than the field list.
TEST_F(StoredSettings, StoredTextsLoadNormalised) {
  const Settings defaults = default_settings();
  struct Case {
    std::string stored;
    Settings loaded;
  } cases[] = {
      {R"({"maxParallel":9})", with([](Settings& s) { s.max_parallel = 4; })},
      {R"({"maxParallel":0})", with([](Settings& s) { s.max_parallel = 1; })},
      {R"({"maxParallel":4294967295})", with([](Settings& s) { s.max_parallel = 4; })},
      {R"({"theme":"Dark"})", defaults},
      {R"({"theme":"light","revealWhenDone":true})",
       with([](Settings& s) { s.theme = "light", s.reveal_when_done = true; })},
      {R"({"outputDir":"   "})", defaults},
      {"{\"outputDir\":\"\\t\\u3000\\u00a0\"}", defaults},
      {R"({"outputDir":" /home/u/out "})", with([](Settings& s) { s.output_dir = " /home/u/out "; })},
      {R"({"outputDir":null,"defaultQuality":"small"})",
       with([](Settings& s) { s.default_quality = Quality::Small; })},
      {R"({"other":{"theme":1,"theme":2},"maxParallel":3,"Theme":"dark"})",
       with([](Settings& s) { s.max_parallel = 3; })},
      {R"(["/out","high",3,"dark",true])", with([](Settings& s) {
         // Array positions follow the stored field order: outputDir, defaultQuality, maxParallel,
         // theme, revealWhenDone.
         s.output_dir = "/out", s.default_quality = Quality::High, s.max_parallel = 3,
         s.theme = "dark", s.reveal_when_done = true;
       })},
      {R"(["/out"])", with([](Settings& s) { s.output_dir = "/out"; })},
      {" \n{\"maxParallel\":3}\r\n\t ", with([](Settings& s) { s.max_parallel = 3; })},
      {"{}", defaults},
      {"[]", defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(load_stored(c.stored), c.loaded) << "stored: " << c.stored;
}

// Any reading failure discards the whole text, so even the valid "/keep" is lost. Failures include
// a negative, fractional or float maxParallel, 4294967296 (one past the u32 range), a quoted
// count, an unknown quality, a null theme, a repeated key, a sixth array element, trailing text, a
// trailing comma and a leading byte-order mark.
TEST_F(StoredSettings, UnreadableTextGivesDefaultsAndStaysStored) {
  const char* unreadable[] = {
      R"({"outputDir":"/keep","maxParallel":-1})",
      R"({"outputDir":"/keep","defaultQuality":"medium"})",
      R"({"outputDir":"/keep","revealWhenDone":"yes"})",
      R"({"outputDir":"/keep","maxParallel":2.0})",
      R"({"outputDir":"/keep","maxParallel":2.5})",
      R"({"outputDir":"/keep","maxParallel":4294967296})",
      R"({"outputDir":"/keep","maxParallel":"2"})",
      R"({"outputDir":"/keep","theme":null})",
      R"({"outputDir":5})",
      R"({"outputDir":"/keep","maxParallel":3,"maxParallel":3})",
      R"({"outputDir":"/keep","theme":"dark","theme":"light"})",
      R"(["/keep","high",3,"dark",true,1])",
      R"(["/keep","high",3,"dark","true"])",
      "null",
      "",
      "   ",
      "\"text\"",
      "3",
      R"({"outputDir":"/keep"} x)",
      R"({"outputDir":"/keep"}{})",
      R"({"outputDir":"/keep",})",
      "\xEF\xBB\xBF{\"outputDir\":\"/keep\"}",
  };
  for (const char* text : unreadable) {
    EXPECT_EQ(load_stored(text), default_settings()) << "stored: " << text;
    auto row = db_->read_setting("app.settings");
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(*row, text);  // loading writes nothing back
  }
  // A stored text that is not UTF-8 cannot even be read from the table.
  EXPECT_EQ(load_stored("{\"outputDir\":\"/k\xFF\"}"), default_settings());
}

// Each case checks only for a fragment naming the problem: the repeated field, the accepted words,
// the array length, the target integer type or the type found.
TEST(Settings, ReadingErrorsNameTheProblem) {
  struct Case {
    std::string text;
    std::string error_part;
  } cases[] = {
      {R"({"theme":"a","theme":"b"})", "duplicate field `theme`"},
      {R"({"defaultQuality":"medium"})", "`high`, `balanced`, `small`"},
      {R"([null,"high",2,"system",false,null])", "invalid length 6"},
      {R"({"maxParallel":-1})", "u32"},
      {"null", "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto r = settings_from_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

TEST(Settings, JsonValueFormsAreRead) {
  // The command channel hands over values already parsed, sometimes built with signed numbers.
  nlohmann::json signed_count = {{"maxParallel", int64_t{3}}};
  auto r = settings_from_json(signed_count);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->max_parallel, 3u);
  // A negative signed count fails just as the text -1 does, and a plain string is not a settings
  // form, while an empty array reads as the defaults.
  EXPECT_FALSE(settings_from_json(nlohmann::json{{"maxParallel", int64_t{-3}}}).ok());
  EXPECT_FALSE(settings_from_json(nlohmann::json("x")).ok());
  EXPECT_TRUE(settings_from_json(nlohmann::json::array()).ok());
}

// maxParallel 0 becomes 1, 5 becomes 4 and 3 stays. A theme must match exactly, so "LIGHT" and ""
// reset to the default. outputDir is cleared only when it is empty or all white space, including
// U+2028. A value containing a non-white character, or an ill-formed byte like \xFF, is kept
// untouched with its spaces.
TEST(Settings, NormalisationRules) {
  struct Case {
    Settings in;
    Settings out;
  } cases[] = {
      {with([](Settings& s) { s.max_parallel = 0; }), with([](Settings& s) { s.max_parallel = 1; })},
      {with([](Settings& s) { s.max_parallel = 3; }), with([](Settings& s) { s.max_parallel = 3; })},
      {with([](Settings& s) { s.max_parallel = 5; }), with([](Settings& s) { s.max_parallel = 4; })},
      {with([](Settings& s) { s.theme = "dark"; }), with([](Settings& s) { s.theme = "dark"; })},
      {with([](Settings& s) { s.theme = "LIGHT"; }), default_settings()},
      {with([](Settings& s) { s.theme = ""; }), default_settings()},
      {with([](Settings& s) { s.output_dir = ""; }), default_settings()},
      {with([](Settings& s) { s.output_dir = "\xE2\x80\xA8 \n"; }), default_settings()},
      {with([](Settings& s) { s.output_dir = "\xE2\x80\x8B"; }),  // zero-width space is not white
       with([](Settings& s) { s.output_dir = "\xE2\x80\x8B"; })},
      {with([](Settings& s) { s.output_dir = " \xFF "; }), with([](Settings& s) { s.output_dir = " \xFF "; })},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_settings(c.in), c.out);
  // Normalising the defaults changes nothing, so a repeated load and save never moves them.
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
}

// An unset outputDir is written as null and inner quotes are escaped; reading the text back must
// give an equal Settings.
TEST(Settings, StoredFormIsCompactInFieldOrderAndReadsBack) {
  Settings s = with([](Settings& s) {
    s.output_dir = "/home/u/\"out\"", s.default_quality = Quality::High, s.max_parallel = 3,
    s.theme = "dark", s.reveal_when_done = true;
  });
  const std::string text = serialize_settings(s);
  EXPECT_EQ(text,
            R"({"outputDir":"/home/u/\"out\"","defaultQuality":"high","maxParallel":3,)"
            R"("theme":"dark","revealWhenDone":true})");
  EXPECT_EQ(serialize_settings(default_settings()),
            R"({"outputDir":null,"defaultQuality":"balanced","maxParallel":2,)"
            R"("theme":"system","revealWhenDone":false})");
  EXPECT_EQ(settings_to_json(s).dump(), text);
  auto back = settings_from_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST(Settings, QualityTexts) {
  struct Case {
    const char* text;
    Quality quality;
  } cases[] = {{"high", Quality::High}, {"balanced", Quality::Balanced}, {"small", Quality::Small}};
  for (const auto& c : cases) {
    auto q = quality_from_str(c.text);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(*q, c.quality);
    EXPECT_STREQ(quality_text(c.quality), c.text);
    // &c - cases is the case's index, so High must be 0, Balanced 1 and Small 2.
    EXPECT_EQ(static_cast<int>(c.quality), &c - cases);  // argument tables index by position
  }
  // Matching is exact, with no case folding and no trimming, and every error lists the three
  // accepted words.
  for (const char* bad : {"High", "", "medium", "balanced "}) {
    auto q = quality_from_str(bad);
    ASSERT_FALSE(q.ok()) << bad;
    EXPECT_NE(q.error().find("`high`, `balanced`, `small`"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvolin

/*
 * Checks friendly_error, which maps a conversion error text to a message for the user. It scans a
 * fixed table of phrases in table order and returns the message of the first row that matches.
 * Matching looks for substrings anywhere, folding only ASCII letters. With no match, it falls back
 * to "Conversion failed: " plus the last line with visible content, trimmed. When there is no such
 * line it gives "Conversion failed.". Bytes that are not UTF-8 are replaced in the result.
 */
#include "friendly_error.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

constexpr const char* kDisk = "Your disk is full. Free up some space and try again.";
constexpr const char* kAccess =
    "Tarvolin can't read or write this location. Choose another output folder in Settings.";
constexpr const char* kMissing = "The file was moved or deleted.";
constexpr const char* kExists = "A file with the same name already exists in the output folder.";
constexpr const char* kNoTrack =
    "This file has no track that can be converted to the chosen format (for example, no audio).";
constexpr const char* kDamaged = "This file is damaged or isn't a supported media file.";
constexpr const char* kNoEncoder = "This format isn't available in this version of Tarvolin.";
constexpr const char* kHevc = "This computer can't encode H.265 (HEVC). Turn off HEVC and try again.";

struct Case {
  std::string text;
  std::string message;
};

// Prints the input text on each mismatch, so a failing row is easy to find.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(friendly_error(c.text), c.message) << "text: " << c.text;
}

TEST(FriendlyError, EachPhraseGivesItsRowMessage) {
  expect_all({
      {"av_interleaved_write_frame(): No space left on device", kDisk},
      {"out.mp4: Permission denied", kAccess},
      {"out.mp4: Operation not permitted", kAccess},
      {"in.mov: No such file or directory", kMissing},
      {"already exists", kExists},
      {"File 'out.mp4' already exists. Exiting.", kExists},
      {"Stream map '0:a' matches no streams.", kNoTrack},
      {"in.mp4 does not contain any stream", kNoTrack},
      {"Output file is empty, nothing was encoded", kNoTrack},
      {"in.mp4: Invalid data found when processing input", kDamaged},
      {"[mov,mp4] moov atom not found", kDamaged},
      {"Could not find codec parameters for stream 0", kDamaged},
      {"Unknown encoder 'libfoo'", kNoEncoder},
      {"Encoder not found", kNoEncoder},
      {"[hevc_nvenc] Cannot open device\nfailed", kHevc},
      {"Error while opening encoder for output stream #0:0 (hevc)", kHevc},
      {"VideoToolbox session failed for HEVC", kHevc},
  });
}

// Where two phrases occur, the earlier table row wins wherever the phrases sit in the text. So
// disk comes before access, damaged before the encoder rows, and missing before exists.
TEST(FriendlyError, TableOrderDecidesNotPositionInText) {
  expect_all({
      {"permission denied\nno space left", kDisk},
      {"no space left\npermission denied", kDisk},
      {"No such file or directory\n...\nNo space left on device", kDisk},
      {"unknown encoder; moov atom not found", kDamaged},
      {"already exists: no such file or directory", kMissing},
  });
}

TEST(FriendlyError, OnlyAsciiLettersAreFoldedAndPhrasesMatchInsideWords) {
  expect_all({
      {"MOOV ATOM NOT FOUND", kDamaged},
      {"NO SPACE LEFT", kDisk},
      {"[mp3] Unexpected end of file while reading", kDamaged},
      {"EOF: unexpected END OF FILE", kDamaged},
      // A capital I with a dot above (U+0130) is not an ASCII letter: "İnvalid" stays unmatched.
      {"\xC4\xB0nvalid data found", "Conversion failed: \xC4\xB0nvalid data found"},
  });
}

// The encoder-opening, output-opening and videotoolbox phrases give the HEVC message only together
// with an HEVC mention. Alone they match no other row and fall through to the last line.
TEST(FriendlyError, EncoderRowWithoutHevcStopsAtTheFallback) {
  expect_all({
      {"Error while opening encoder for output stream #0:0\nConversion ended", "Conversion failed: Conversion ended"},
      {"cannot open output\nbye", "Conversion failed: bye"},
      {"videotoolbox\n  last words  \n", "Conversion failed: last words"},
  });
}

TEST(FriendlyError, FallbackTakesTheLastLineWithVisibleContent) {
  expect_all({
      {"first\nsecond line\n\n  \t \n", "Conversion failed: second line"},
      {"first\r\nSecond Line\r\n\r\n", "Conversion failed: Second Line"},
      {"  only line  ", "Conversion failed: only line"},
      {"line\n\xC2\xA0\xE3\x80\x80\n", "Conversion failed: line"},  // no-break and ideographic spaces
      {"\xE2\x80\x83wide\xE2\x80\x83", "Conversion failed: wide"},     // em spaces at both ends
      {"x\n\n", "Conversion failed: x"},
      {"", "Conversion failed."},
      {"\n\n   \n\t\n", "Conversion failed."},
      {"\r\n\r\n", "Conversion failed."},
  });
}

TEST(FriendlyError, LongSingleLineIsKeptWhole) {
  // The fallback does not shorten a long line, and a trailing newline does not change the result.
  std::string line(9000, 'q');
  EXPECT_EQ(friendly_error(line), "Conversion failed: " + line);
  EXPECT_EQ(friendly_error(line + "\n"), "Conversion failed: " + line);
}

TEST(FriendlyError, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The message travels in JSON and into the database; it must be valid UTF-8 text.
  expect_all({
      {"bad \xFF name\n", "Conversion failed: bad \xEF\xBF\xBD name"},
      {"\xC3", "Conversion failed: \xEF\xBF\xBD"},
      {"cut \xE2\x82", "Conversion failed: cut \xEF\xBF\xBD"},
      {std::string("nul\0inside", 10), std::string("Conversion failed: nul\0inside", 29)},
      {"\xFF no space left", kDisk},
  });
}

}  // namespace
}  // namespace tarvolin

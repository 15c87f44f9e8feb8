#include "pdf/xref_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

// The trailer's entries are carried into a stream's dictionary as they were written: every kind
// of value is taken whole, however it nests, and what is not a dictionary is no dictionary.
TEST(XrefStream, ReadsEveryEntryOfADictionaryWhole) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    std::optional<Entries> entries;  // nullopt: not a dictionary
  };
  const std::vector<Case> cases = {
      {"\r\n<<\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n/Size 5/ID[<0A1B><0A1B>]>>\r\n",
       Entries{{"/Root", "1 0 R"}, {"/Info", "2 0 R"}, {"/Size", "5"},
               {"/ID", "[<0A1B><0A1B>]"}}},
      {"<</Encrypt 7 0 R /Size 8>>", Entries{{"/Encrypt", "7 0 R"}, {"/Size", "8"}}},
      // Two numbers not followed by R are two values' worth of text: only the first is a value.
      {"<</A [1 2]/B 3/C true/D null/E/Name>>",
       Entries{{"/A", "[1 2]"}, {"/B", "3"}, {"/C", "true"}, {"/D", "null"}, {"/E", "/Name"}}},
      {"<</S (a >> b \\) c (d) e)/T <</U [<</V 1>>] /W <AB>>> /X 1>>",
       Entries{{"/S", "(a >> b \\) c (d) e)"}, {"/T", "<</U [<</V 1>>] /W <AB>>>"},
               {"/X", "1"}}},
      {"<<>>", Entries{}},
      {"[/Size 5]", std::nullopt},
      {"<</Size 5", std::nullopt},
      {"<</ID[<0A1B>>>", std::nullopt},
      {"<</S (open>>", std::nullopt},
      {"<<5 /Size>>", std::nullopt},
      {"<</A ]>>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto entries = dictionary_entries(c.text);
    ASSERT_EQ(entries.has_value(), c.entries.has_value());
    if (!entries) continue;
    Entries found;
    for (const DictionaryEntry& entry : *entries)
      found.emplace_back(std::string(entry.key), std::string(entry.value));
    EXPECT_EQ(found, *c.entries);
  }
}

}  // namespace
}  // namespace tarvolin

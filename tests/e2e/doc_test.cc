// The installed documentation against the program: a keyword the reader knows is a keyword
// the sysop can look up.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "config/main_config.h"
#include "driver/options.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// The first word of every tagged paragraph's tag (".TP" followed by ".B word" or ".BI word").
std::set<std::string> TaggedWords(const std::string& page) {
  std::set<std::string> words;
  std::istringstream lines(page);
  std::string line;
  bool tag = false;
  while (std::getline(lines, line)) {
    if (tag && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0)) {
      std::istringstream fields(line);
      std::string macro;
      std::string word;
      fields >> macro >> word;
      words.insert(word);
    }
    tag = line == ".TP";
  }
  return words;
}

// The first word of each `quoted` text in the first cell of every row of the Markdown table
// whose header row is header, up to the first line that is no table row.
std::set<std::string> FirstCellWords(const std::string& guide, const std::string& header) {
  std::set<std::string> words;
  const size_t start = guide.find("\n" + header + "\n");
  if (start == std::string::npos) return words;
  std::istringstream lines(guide.substr(start + header.size() + 2));
  std::string line;
  while (std::getline(lines, line) && line.rfind("|", 0) == 0) {
    // A cell ends at the first '|' that is not escaped with a backslash.
    size_t end = 1;
    while ((end = line.find('|', end)) != std::string::npos && line[end - 1] == '\\') ++end;
    const std::string cell = line.substr(1, end == std::string::npos ? end : end - 1);
    for (size_t open = cell.find('`'); open != std::string::npos;) {
      const size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      std::istringstream quoted(cell.substr(open + 1, close - open - 1));
      std::string word;
      if (quoted >> word) words.insert(word);
      open = cell.find('`', close + 1);
    }
  }
  return words;
}

// A page of the user guide under doc/, which the README's front page links to.
std::string GuidePage(const std::string& name) {
  return ReadFile(std::string(TOLM_SOURCE_DIR) + "/doc/" + name);
}

TEST(ReadmeTest, EveryKeywordOfTheMainConfigurationIsInTheKeywordTable) {
  const std::set<std::string> rows =
      FirstCellWords(GuidePage("configuration.md"), "| keyword | example | meaning |");
  ASSERT_FALSE(rows.empty()) << "no keyword table in doc/configuration.md";
  for (std::string_view keyword : MainConfigKeywords()) {
    EXPECT_EQ(rows.count(std::string(keyword)), 1u) << keyword << " is not in the keyword table";
  }
}

TEST(ReadmeTest, EveryCommandWordIsInTheCommandTable) {
  const std::set<std::string> rows =
      FirstCellWords(GuidePage("command-line.md"), "| command | what it does | shows |");
  ASSERT_FALSE(rows.empty()) << "no command table in doc/command-line.md";
  for (std::string_view word : CommandWords()) {
    EXPECT_EQ(rows.count(std::string(word)), 1u) << word << " is not in the command table";
  }
}

TEST(ManPageTest, EveryKeywordOfTheMainConfigurationHasItsEntry) {
  const std::string page = ReadFile(std::string(TOLM_SOURCE_DIR) + "/doc/tolm.cfg.5");
  ASSERT_FALSE(page.empty());
  const std::set<std::string> entries = TaggedWords(page);
  for (std::string_view keyword : MainConfigKeywords()) {
    EXPECT_EQ(entries.count(std::string(keyword)), 1u) << keyword << " is not in tolm.cfg(5)";
  }
}

}  // namespace
}  // namespace tolm::test

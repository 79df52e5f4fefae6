// The installed documentation against the program: a keyword the reader knows is a keyword
// the sysop can look up.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "config/main_config.h"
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

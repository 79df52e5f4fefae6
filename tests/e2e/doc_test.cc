// The installed documentation against the program: a keyword the reader knows is a keyword
// the sysop can look up.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The anchor a Markdown viewer gives a heading: lower case, only letters, digits, blanks, '-'
// and '_' kept, each blank made '-'.
std::string HeadingAnchor(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (c == ' ') {
      anchor += '-';
    } else if (std::isalnum(c) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(c));
    }
  }
  return anchor;
}

std::set<std::string> HeadingAnchors(const std::string& page) {
  std::set<std::string> anchors;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t text = line.find_first_not_of('#');
    if (text == 0 || text == std::string::npos || line[text] != ' ') continue;
    anchors.insert(HeadingAnchor(line.substr(text + 1)));
  }
  return anchors;
}

// The targets of the page's links "[text](target)" that lead to another file or a heading.
std::vector<std::string> LocalLinkTargets(const std::string& page) {
  std::vector<std::string> targets;
  for (size_t open = page.find("]("); open != std::string::npos; open = page.find("](", open + 2)) {
    const size_t close = page.find(')', open + 2);
    if (close == std::string::npos) break;
    const std::string target = page.substr(open + 2, close - open - 2);
    if (target.empty() || target.find_first_of(" \n") != std::string::npos) continue;
    if (target.find("://") != std::string::npos) continue;
    targets.push_back(target);
  }
  return targets;
}

// The README, CONTRIBUTING.md and every page under doc/, relative to the source directory.
std::vector<std::string> MarkdownPages() {
  std::vector<std::string> pages = {"README.md", "CONTRIBUTING.md"};
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TOLM_SOURCE_DIR) + "/doc")) {
    if (entry.path().extension() == ".md")
      pages.push_back("doc/" + entry.path().filename().string());
  }
  return pages;
}

TEST(GuideTest, EveryLinkBetweenThePagesLeadsToAPageAndAHeadingThatExist) {
  const std::filesystem::path source(TOLM_SOURCE_DIR);
  const std::vector<std::string> pages = MarkdownPages();
  ASSERT_GT(pages.size(), 2u) << "no pages under doc/";
  for (const std::string& name : pages) {
    const std::string page = ReadFile((source / name).string());
    for (const std::string& target : LocalLinkTargets(page)) {
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::filesystem::path linked =
          file.empty() ? source / name : (source / name).parent_path() / file;
      ASSERT_TRUE(std::filesystem::exists(linked)) << name << " links to a missing " << target;
      if (hash == std::string::npos) continue;
      EXPECT_EQ(HeadingAnchors(ReadFile(linked.string())).count(target.substr(hash + 1)), 1u)
          << name << " links to " << target << ", a heading that page does not have";
    }
  }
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

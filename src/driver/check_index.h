// The line numbers that CHECK reports: which line of each file gave the records that the readers
// made, read a second time line by line, and what a rebuild of a tosser line would drop.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/net_address.h"
#include "config/area_database.h"
#include "platform/clock.h"
#include "queue/uplink_queue.h"

namespace tolm {

// The lines of the main configuration that made records, in the order the reader made them:
// the reader adds one record for every line of these keywords, so the n-th line of a kind gave
// the n-th record.
class MainConfigIndex {
 public:
  struct AreaLine {
    int line = 0;
    std::string tag;
  };

  std::vector<AreaLine> areaLines;  // file order
  std::vector<int> nodeLines;       // parallel to AreaDatabase::nodes
  std::vector<int> uplinkLines;     // parallel to AreaDatabase::uplinks
  std::vector<int> ruleLines;       // parallel to AreaDatabase::autoCreateRules
  struct UnknownLine {
    int line = 0;
    std::string word;       // the first word, where the keyword should be
    bool indented = false;  // the line begins with a blank or a tab
  };
  std::vector<UnknownLine> unknownLines;  // lines that begin with no keyword
  struct GluedLine {
    int line = 0;
    std::string word;               // the first word as written
    std::string_view keyword;       // the keyword the reader takes it for
  };
  // Lines whose keyword runs on into a letter or digit ("UplinkRobots"): the reader takes the
  // longest keyword the line begins with, and the rest of the word becomes its value.
  std::vector<GluedLine> gluedLines;
  struct BareLine {
    int line = 0;
    std::string_view keyword;  // EchoArea or Node
  };
  std::vector<BareLine> bareLines;  // EchoArea lines without a tag, Node lines without an address
  int netMailLine = 0;                    // the NetMail line in force (the last one), 0 for none
  int netFileLine = 0;                    // the NetFile line in force

  // Takes the next line of the file as LineReader gives it.
  void AddLine(std::string line);

  // The line of every entry of the sorted area table (0 where the file changed meanwhile and
  // no line is known): equal tags stay in file order in the table.
  std::vector<int> AreaTableLines(const AreaDatabase& db) const;

 private:
  int number_ = 0;
};

// The area lines of the tosser configuration as the reader takes them: tag, links and the words
// that a rebuilt line would not give back.
class SquishConfigIndex {
 public:
  struct AreaLine {
    int line = 0;
    size_t file = 0;  // index into files
    std::string tag;
    std::vector<std::string> lostWords;   // option words that lose their quotes
    std::vector<std::string> passedOver;  // words the tosser reads as no link and no option
    // Address words of an unusual form, with the link the tosser reads from each.
    std::vector<std::pair<std::string, NetAddress>> misread;
    std::string lostRest;                // the text behind an empty word, where the reader stops
    std::string pathAndOptions;          // path, LF, the option words joined by blanks
    size_t bytes = 0;                    // of the whole line, comment included
    int words = 0;                       // in front of the comment, the keyword included
    std::string longestWord;             // the first of the longest words
  };
  struct Link {
    size_t areaLine = 0;  // index into areaLines
    NetAddress address;
  };

  // Addresses are completed as the reader completes them, the first of a line from main;
  // regenerated (SortSquish) lines keep no raw text of the old line, leading options included.
  explicit SquishConfigIndex(const NetAddress& main, bool regenerated = false)
      : main_(main), regenerated_(regenerated) {}

  std::vector<AreaLine> areaLines;  // file order
  std::vector<Link> links;          // file order
  int badAreaLine = 0;              // the BadArea line in force (the last with a path), 0 for none
  int secureLine = 0;               // the first Secure line, 0 for none
  // The areas of the tosser's AreasBBS files, which are read but never rewritten.
  struct AreasBbsArea {
    int line = 0;     // of the AreasBBS line
    size_t file = 0;  // index into files
    std::string bbsFile;
    std::string tag;
  };
  std::vector<AreasBbsArea> areasBbs;
  // The files read: "" for the tosser configuration itself, then included files as named.
  std::vector<std::string> files{std::string()};

  // Takes the next line of the file as LineReader gives it.
  void AddLine(std::string line);
  // The lines that follow come from the included file at path, until EndFile.
  void BeginFile(const std::string& path);
  void EndFile();
  // The file an Include line names, read in its place; empty for any other line.
  static std::string IncludedFile(std::string line);

 private:
  NetAddress main_;
  bool regenerated_ = false;
  int number_ = 0;
  size_t file_ = 0;
  std::vector<std::pair<size_t, int>> outer_;  // the files (and lines) that included this one
  std::unordered_map<std::string, NetAddress> primaries_;  // per tag key, its -p address
  void AddAreasBbs(std::string_view words);
  void AddWords(std::string_view text, size_t pos, AreaLine& area);
};

// The lines of the queue file that gave entries, and those that the reader skipped with a log
// line, with the reason.
class QueueIndex {
 public:
  struct Skipped {
    int line = 0;
    std::string reason;
  };

  std::vector<int> entryLines;  // parallel to the entries that ReadQueue made
  std::vector<Skipped> skipped;

  // Takes the next line of the file as LineReader gives it.
  void AddLine(std::string line);

 private:
  int number_ = 0;
};

// Hands every line of the file at path, as LineReader gives it, to add; false when the file
// cannot be opened or is a directory.
bool ReadFileLines(const std::string& path, const std::function<void(std::string&)>& add);

// True when the word reads as an address with nothing left over: digits in one of the forms
// zone:net/node.point, zone:net, net/node, node, each with an optional .point, or .point.
bool IsAddressWord(std::string_view word);

}  // namespace tolm

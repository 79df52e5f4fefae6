// The main configuration reader: a keyword table, value kinds, and the structured lines that
// fill the database in file order.
#include "config/main_config.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/format.h"
#include "base/line_reader.h"
#include "base/net_address.h"
#include "base/text.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr size_t kSysopNameWidth = 35;

// The words of one value; an empty word is the end of the line.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  // The next word, whatever it is (a positional word may be empty).
  std::string Take() {
    std::string word;  // read straight into the result, not copied out of word_
    pos_ = NextWord(text_, pos_, word);
    return word;
  }
  // Moves to the next word; false at the end of the line.
  bool Next() {
    pos_ = NextWord(text_, pos_, word_);
    return !word_.empty();
  }
  const std::string& word() const { return word_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::string word_;
};

// What a keyword handler works on: the database and the line behind the keyword.
struct Value {
  AreaDatabase& db;
  std::string_view text;
  int line = 0;  // its line number in the file
};

// A word's character at index; behind its end the terminating zero byte, which names bit 31.
char CharAt(std::string_view word, size_t index) {
  return index < word.size() ? word[index] : '\0';
}

GroupSet GroupOf(std::string_view word) {
  GroupSet set = 0;
  SetBit(LetterBit(CharAt(word, 0)), set);
  return set;
}

bool IsFlagWord(std::string_view word) {
  return !word.empty() && (word[0] == '+' || word[0] == '-');
}

// '+' sets the bit of the word's second character; any other word clears it.
void ApplyFlagWord(std::string_view word, GroupSet& set) {
  int bit = LetterBit(CharAt(word, 1));
  if (CharAt(word, 0) == '+') {
    SetBit(bit, set);
  } else {
    ClearBit(bit, set);
  }
}

// An address word completed from MainAddress, its point 0 unless the word gives one.
NetAddress FromMain(const AreaDatabase& db, std::string_view word) {
  NetAddress address = db.MainAddress;
  address.point = 0;
  ParseAddress(word, address);
  return address;
}

// The rest of the line with leading blanks and tabs skipped, kept whole.
std::string RestOfLine(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string FirstWord(std::string_view text) { return Words(text).Take(); }

void ReadEchoArea(Value& v) {
  Words words(v.text);
  AreaEntry area;
  area.tag = words.Take();
  area.group = GroupOf(words.Take());
  area.description = words.Take();
  area.flags = v.db.settings.AreaFlags;
  bool more = words.Next();
  // Flag words stand only in front of the first address.
  for (; more && IsFlagWord(words.word()); more = words.Next()) {
    ApplyFlagWord(words.word(), area.flags);
  }
  RelativeAddressReader addresses(v.db.MainAddress);
  for (; more; more = words.Next()) InsertLink(addresses.Next(words.word()), area.passiveLinks);
  v.db.AddArea(std::move(area));
}

void ReadNode(Value& v) {
  Words words(v.text);
  NodeEntry node;
  node.address = FromMain(v.db, words.Take());
  node.password = words.Take();
  node.configLine = v.line;
  node.groups = v.db.settings.NodeGroups;
  for (char c : words.Take()) SetBit(LetterBit(c), node.groups);
  node.flags = v.db.settings.NodeFlags;
  while (words.Next()) {
    const std::string& word = words.word();
    if (IsFlagWord(word)) {
      ApplyFlagWord(word, node.flags);
    } else if (!node.sysopName) {
      node.sysopName = word.substr(0, kSysopNameWidth);
    }
  }
  v.db.AddNode(std::move(node));
}

void ReadUplink(Value& v) {
  Words words(v.text);
  UplinkEntry uplink;
  uplink.address = FromMain(v.db, words.Take());
  uplink.areaMask = words.Take();
  // The name its robot answers to, when it is not the one of UplinkRobot.
  if (words.Next()) uplink.robotName = words.word();
  v.db.uplinks.push_back(std::move(uplink));
}

// The notify list holds addresses (first character a digit or '.') and announce area tags.
void ReadNotifyList(std::string_view list, AreaDatabase& db, AutoCreateRule& rule) {
  for (Words items(list); items.Next();) {
    const std::string& item = items.word();
    unsigned char first = static_cast<unsigned char>(item[0]);
    if ((first >= '0' && first <= '9') || first == '.') {
      NetAddress address = FromMain(db, item);
      InsertLink(address, rule.notifyNodes);
      db.AddNotifyNode(address);
    } else {
      AppendTag(rule.announceAreas, item, 0);
      db.AddAnnounceArea(item);
    }
  }
}

void ReadAutoCreate(Value& v) {
  Words words(v.text);
  AutoCreateRule rule;
  rule.uplink = FromMain(v.db, words.Take());
  rule.group = GroupOf(words.Take());
  rule.areaMask = words.Take();
  rule.squishOptions = words.Take();
  rule.basePath = words.Take();
  rule.naming = words.Take();
  std::string autoLinks = words.Take();
  std::string notify = words.Take();
  // Each list item is completed from MainAddress on its own, not from the item before it.
  for (Words items(autoLinks); items.Next();) {
    InsertLink(FromMain(v.db, items.word()), rule.autoLinks);
  }
  ReadNotifyList(notify, v.db, rule);
  v.db.autoCreateRules.push_back(std::move(rule));
}

void ReadFlagWords(std::string_view text, GroupSet& set) {
  for (Words words(text); words.Next();) ApplyFlagWord(words.word(), set);
}

struct Keyword {
  std::string_view name;
  void (*handle)(Value&);
};

// Text and fixed-text settings keep the rest of the line whole.
template <auto field>
void SetText(Value& v) {
  v.db.settings.*field = RestOfLine(v.text);
}

// A flag is switched on whatever follows; it cannot be switched off in the file.
template <auto field>
void SetFlag(Value& v) {
  v.db.settings.*field = true;
}

// A switch of its own: "No" turns it off, anything else (or nothing) on.
template <auto field>
void SetYesNo(Value& v) {
  v.db.settings.*field = !EqualNames(FirstWord(v.text), "No");
}

template <auto field>
void SetNumber(Value& v) {
  v.db.settings.*field = ReadNumber(FirstWord(v.text));
}

// A count that only a whole number above 0 can be ("RescanCap 0" would accept every rescan
// and send nothing): anything else is noted and leaves the built-in default.
void SetCount(Value& v, std::string_view keyword, std::int32_t Settings::*field) {
  const std::string word = FirstWord(v.text);
  std::int32_t value = 0;
  bool digits = !word.empty() && word.size() <= 9;
  for (char c : word) {
    if (c < '0' || c > '9') digits = false;
    if (digits) value = value * 10 + (c - '0');
  }
  if (digits && value > 0) {
    v.db.settings.*field = value;
    return;
  }
  const std::int32_t fallback = Settings().*field;
  v.db.settings.*field = fallback;
  v.db.settings.refusedValues.push_back(
      RefusedValue{v.line, std::string(keyword), word, fallback});
}

const Keyword kKeywords[] = {
    {"EchoArea", ReadEchoArea},
    {"NodeGroups",
     [](Value& v) {
       for (char c : FirstWord(v.text)) SetBit(LetterBit(c), v.db.settings.NodeGroups);
     }},
    {"NodeFlags", [](Value& v) { ReadFlagWords(v.text, v.db.settings.NodeFlags); }},
    {"Node", ReadNode},
    {"Address", [](Value& v) { v.db.AddOwnAddress(FromMain(v.db, FirstWord(v.text))); }},
    {"Alias", [](Value& v) { v.db.aliases.push_back(AliasEntry{FirstWord(v.text)}); }},
    {"IgnoreFrom", [](Value& v) { v.db.ignores.push_back(IgnoreEntry{FirstWord(v.text)}); }},
    {"NetMail", SetText<&Settings::NetMail>},
    {"NetFile", SetText<&Settings::NetFile>},
    {"SquishCfg", SetText<&Settings::SquishCfg>},
    {"Rescan", SetText<&Settings::Rescan>},
    {"RescanByRobot", SetYesNo<&Settings::RescanByRobot>},
    {"RescanDefault", [](Value& v) { SetCount(v, "RescanDefault", &Settings::RescanDefault); }},
    {"RescanCap", [](Value& v) { SetCount(v, "RescanCap", &Settings::RescanCap); }},
    {"RescanBudget",
     [](Value& v) {
       Words words(v.text);
       if (words.Next()) v.db.settings.RescanBudgetMessages = ReadNumber(words.word());
       if (words.Next()) v.db.settings.RescanBudgetKilobytes = ReadNumber(words.word());
     }},
    {"LogFile", SetText<&Settings::LogFile>},
    {"KeepFailed", SetFlag<&Settings::KeepFailed>},
    {"SortByGroup", SetFlag<&Settings::SortByGroup>},
    {"MaxMsgLine", SetNumber<&Settings::MaxMsgLine>},
    {"MsgLineIndent", SetNumber<&Settings::MsgLineIndent>},
    {"MaxMsgPart", SetNumber<&Settings::MaxMsgPart>},
    {"QueueDays", SetNumber<&Settings::QueueDays>},
    {"Uplink", ReadUplink},
    {"AutoCreate", ReadAutoCreate},
    {"AreaFlags", [](Value& v) { ReadFlagWords(v.text, v.db.settings.AreaFlags); }},
    {"Origin", SetText<&Settings::Origin>},
    {"LogLevel", [](Value&) {}},  // the level comes from the command line alone
    {"UseMSGID", SetFlag<&Settings::UseMSGID>},
    {"DurableMail", SetYesNo<&Settings::DurableMail>},
    {"ReplyKludge", SetFlag<&Settings::ReplyKludge>},
    {"UplinkDescriptions", SetFlag<&Settings::UplinkDescriptions>},
    {"Patterns", SetYesNo<&Settings::Patterns>},
    {"PatternLimit", SetNumber<&Settings::PatternLimit>},
    {"ForceINTL", SetFlag<&Settings::ForceINTL>},
    {"UseFullAddr", SetFlag<&Settings::UseFullAddr>},
    {"QuoteOriginal", SetFlag<&Settings::QuoteOriginal>},
    {"SortSquish", SetFlag<&Settings::SortSquish>},
    {"RequestLog", SetText<&Settings::RequestLog>},
    {"UplinkLog", SetText<&Settings::UplinkLog>},
    {"UplinkRobot", [](Value& v) { v.db.settings.UplinkRobot = FirstWord(v.text); }},
    {"NodeRobot",
     [](Value& v) {
       Words words(v.text);
       NodeRobotName robot;
       robot.address = FromMain(v.db, words.Take());
       robot.name = words.Take();
       // A line without its name names nothing.
       if (!robot.name.empty()) v.db.settings.NodeRobot.push_back(std::move(robot));
     }},
    {"Test", SetText<&Settings::Test>},
    {"PasswordTries", SetNumber<&Settings::PasswordTries>},
    {"ReplayDays", SetNumber<&Settings::ReplayDays>},
    {"RequestLines", SetNumber<&Settings::RequestLines>},
    {"CreateLimit", SetNumber<&Settings::CreateLimit>},
    {"QueueLimit", SetNumber<&Settings::QueueLimit>},
    {"NodeRequests", SetNumber<&Settings::NodeRequests>},
    {"AnswerUnknown", SetFlag<&Settings::AnswerUnknown>},
    {"PasswordChange", SetFlag<&Settings::PasswordChange>},
    {"InfoReport", SetFlag<&Settings::InfoReport>},
    {"Mandatory",
     [](Value& v) {
       for (Words words(v.text); words.Next();) v.db.settings.Mandatory.push_back(words.word());
     }},
    {"RulesPath", SetText<&Settings::RulesPath>},
    {"RulesLimit",
     [](Value& v) {
       Words words(v.text);
       v.db.settings.RulesLimit = ReadNumber(words.Take());
       const std::string kilobytes = words.Take();
       if (!kilobytes.empty()) v.db.settings.RulesKBytes = ReadNumber(kilobytes);
     }},
    {"RemoteMaintenance",
     [](Value& v) {
       Words words(v.text);
       RemoteMaintainer maintainer;
       maintainer.sender = FromMain(v.db, words.Take());
       const std::string target = words.Take();
       // A line without its target allows nothing.
       if (target.empty()) return;
       if (target != "*") maintainer.target = FromMain(v.db, target);
       v.db.settings.RemoteMaintenance.push_back(maintainer);
     }},
    {"AvailCommand",
     [](Value& v) {
       // On with or without a number; a number of its own bounds the list.
       constexpr std::int32_t kDefaultAvailLimit = 1000;
       const std::int32_t limit = ReadNumber(FirstWord(v.text));
       v.db.settings.AvailCommand = limit > 0 ? limit : kDefaultAvailLimit;
     }},
    {"RefusalNotice",
     [](Value& v) {
       Words words(v.text);
       SysopContact sysop;
       sysop.address = FromMain(v.db, words.Take());
       sysop.name = words.Take().substr(0, kSysopNameWidth);
       if (sysop.name.empty()) sysop.name = "Sysop";
       v.db.settings.RefusalNotice = std::move(sysop);
     }},
    {"LogStamp", [](Value& v) { v.db.settings.LogStamp = FirstWord(v.text); }},
};

// The longest keyword that the line begins with, without regard to case; nullptr for none.
const Keyword* MatchKeyword(std::string_view line) {
  const Keyword* match = nullptr;
  if (line.empty()) return match;
  // The first letters decide most of it: a hub's file is thousands of EchoArea lines.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const char first = upper(line[0]);
  for (const Keyword& keyword : kKeywords) {
    if (upper(keyword.name[0]) != first) continue;
    if (StartsWithName(line, keyword.name) &&
        (match == nullptr || keyword.name.size() > match->name.size())) {
      match = &keyword;
    }
  }
  return match;
}

void ReadLine(std::string& line, int number, AreaDatabase& db, Log& log,
              MainConfigProblems* problems) {
  TrimTrailing(line);
  if (line.empty() || line[0] == ';') return;
  const Keyword* keyword = MatchKeyword(line);
  if (keyword == nullptr) {
    std::string error = Format("error in tolm.cfg (%d) %s", number, line.c_str());
    log.PrintText(error + "\n");
    if (problems != nullptr) problems->errorLines.push_back(std::move(error));
    return;
  }
  Value value{db, std::string_view(line).substr(keyword->name.size()), number};
  keyword->handle(value);
}

// Letters inserted, dropped, changed, or two neighbours swapped, to turn a into b; case aside.
size_t SpellingDistance(std::string_view a, std::string_view b) {
  auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
          folded(a[i - 2]) == folded(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string_view> MainConfigKeywords() {
  std::vector<std::string_view> names;
  for (const Keyword& keyword : kKeywords) names.push_back(keyword.name);
  return names;
}

std::string_view NearestMainConfigKeyword(std::string_view word) {
  // A sysop's slip costs a letter or two; anything further off is some other word.
  constexpr size_t kMostSlips = 2;
  // A word far longer than every keyword is no misspelling, and not worth the table.
  if (word.empty() || word.size() > 64) return std::string_view();
  std::string_view best;
  size_t bestDistance = kMostSlips + 1;
  for (const Keyword& keyword : kKeywords) {
    const size_t distance = SpellingDistance(word, keyword.name);
    if (distance < bestDistance) {
      best = keyword.name;
      bestDistance = distance;
    }
  }
  // Half a short word changed is no slip.
  if (bestDistance * 2 >= word.size()) return std::string_view();
  return best;
}

std::string RefusedValueText(const RefusedValue& refused) {
  return Format("%s %s: not a number above 0, %d is used", refused.keyword.c_str(),
                refused.value.empty() ? "without a value" : LoggableText(refused.value).c_str(),
                static_cast<int>(refused.used));
}

std::string_view MainConfigKeyword(std::string_view line) {
  const Keyword* keyword = MatchKeyword(line);
  return keyword == nullptr ? std::string_view() : keyword->name;
}

void ParseMainConfig(std::string_view text, AreaDatabase& db, Log& log) {
  int number = 0;
  ForEachLine(text, [&](std::string& line) { ReadLine(line, ++number, db, log, nullptr); });
  db.BuildAreaTable();
}

bool ReadMainConfig(const std::string& path, AreaDatabase& db, Log& log,
                    MainConfigProblems* problems) {
  // A directory or a FIFO holds no lines (or would block the read): it is no configuration.
  std::FILE* file = OpenInput(log, path, "r", problems != nullptr ? &problems->openError : nullptr);
  if (file == nullptr) return false;
  log.Print("reading %s ...\n", path.c_str());
  {
    LineReader reader(file);
    std::string line;
    int number = 0;
    while (reader.Next(line)) ReadLine(line, ++number, db, log, problems);
  }
  std::fclose(file);
  db.BuildAreaTable();
  return true;
}

}  // namespace tolm

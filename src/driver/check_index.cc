// Second readings of the three files for CHECK: they follow the readers' own rules for lines,
// keywords and words, so that each record found by a reader can be given its line.
#include "driver/check_index.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "base/line_reader.h"
#include "base/text.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "config/squish_words.h"
#include "platform/fs.h"
#include "queue/uplink_queue.h"

namespace tolm {
namespace {

constexpr std::string_view kEchoAreaKeyword = "EchoArea";
constexpr std::string_view kBadAreaKeyword = "BadArea";
// The tosser then takes echomail only from the links of its area, and files the rest in BadArea.
constexpr std::string_view kSecureKeyword = "Secure";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The rest of a line from pos with the leading blanks and tabs skipped.
std::string_view RestFrom(std::string_view text, size_t pos) {
  size_t start = text.find_first_not_of(" \t", pos);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

bool ReadFileLines(const std::string& path, const std::function<void(std::string&)>& add) {
  // Never blocks on a FIFO where a file should be, as the run's own readers do not.
  int error = 0;
  std::FILE* file = platform::OpenRegular(path, "r", &error);
  if (file == nullptr) return false;
  {
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) add(line);
  }
  std::fclose(file);
  return true;
}

namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

void MainConfigIndex::AddLine(std::string line) {
  ++number_;
  TrimTrailing(line);
  if (line.empty() || line[0] == ';') return;
  std::string_view keyword = MainConfigKeyword(line);
  if (keyword.empty()) {
    const bool indented = line[0] == ' ' || line[0] == '\t';
    size_t end = line.find_first_of(" \t", indented ? line.find_first_not_of(" \t") : 0);
    std::string word = line.substr(0, end);
    unknownLines.push_back(UnknownLine{number_, std::move(word), indented});
    return;
  }
  const std::string_view rest = std::string_view(line).substr(keyword.size());
  if (!rest.empty() && IsLetterOrDigit(rest[0])) {
    const size_t end = line.find_first_of(" \t");
    gluedLines.push_back(GluedLine{number_, line.substr(0, end), keyword});
  }
  if (keyword == "EchoArea") {
    std::string tag;
    NextWord(rest, 0, tag);
    if (tag.empty()) {
      bareLines.push_back(BareLine{number_, keyword});
    } else {
      areaLines.push_back(AreaLine{number_, std::move(tag)});
    }
  } else if (keyword == "Node") {
    nodeLines.push_back(number_);
    if (rest.find_first_not_of(" \t") == std::string_view::npos)
      bareLines.push_back(BareLine{number_, keyword});
  } else if (keyword == "Uplink") {
    uplinkLines.push_back(number_);
  } else if (keyword == "AutoCreate") {
    ruleLines.push_back(number_);
  } else if (keyword == "NetMail") {
    netMailLine = number_;
  } else if (keyword == "NetFile") {
    netFileLine = number_;
  }
}

std::vector<int> MainConfigIndex::AreaTableLines(const AreaDatabase& db) const {
  std::unordered_map<std::string, std::vector<int>> linesByTag;
  for (const AreaLine& area : areaLines) linesByTag[NameKey(area.tag)].push_back(area.line);
  std::unordered_map<std::string, size_t> used;
  std::vector<int> lines;
  lines.reserve(db.areas.size());
  for (const AreaEntry& area : db.areas) {
    std::string key = NameKey(area.tag);
    auto found = linesByTag.find(key);
    size_t& next = used[key];
    int line = 0;
    if (found != linesByTag.end() && next < found->second.size()) line = found->second[next++];
    lines.push_back(line);
  }
  return lines;
}

namespace {

// The words of a line without the blanks and tabs in front: the tosser reads indented lines.
std::string_view Unindented(std::string_view text) {
  return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

// "zone:net" reads as a node of the net before it, not as the net's host.
bool IsUsualAddressWord(std::string_view word) {
  if (!IsAddressWord(word)) return false;
  return word.find(':') == std::string_view::npos || word.find('/') != std::string_view::npos;
}

}  // namespace

void SquishConfigIndex::AddLine(std::string line) {
  ++number_;
  const size_t bytes = line.size();
  TrimTrailing(line);
  // Nothing behind a ';' is read by the tosser: no link, option or path.
  const std::string_view words = Unindented(SquishLineWords(line));
  if (words.empty()) return;
  if (StartsWithName(words, kBadAreaKeyword)) {
    // The reader takes the words from the ninth character on and keeps a line with a path.
    std::string word;
    std::string_view text = words.substr(std::min<size_t>(8, words.size()));
    NextWord(text, NextWord(text, 0, word), word);
    if (!word.empty()) badAreaLine = number_;
    return;
  }
  if (StartsWithName(words, kSecureKeyword) &&
      (words.size() == kSecureKeyword.size() || words[kSecureKeyword.size()] == ' ' ||
       words[kSecureKeyword.size()] == '\t')) {
    if (secureLine == 0) secureLine = number_;
    return;
  }
  if (IsKeywordLine(words, "AreasBBS")) {
    AddAreasBbs(words.substr(8));
    return;
  }
  if (!StartsWithName(words, kEchoAreaKeyword)) return;
  std::string_view text = words.substr(kEchoAreaKeyword.size());
  AreaLine area;
  area.line = number_;
  area.file = file_;
  area.bytes = bytes;
  area.words = 1;  // the keyword
  size_t pos = NextWord(text, 0, area.tag);
  ++area.words;
  area.longestWord = area.tag;
  std::string word;
  pos = NextWord(text, pos, word);  // the message base path
  ++area.words;
  if (word.size() > area.longestWord.size()) area.longestWord = word;
  area.pathAndOptions = word + '\n';
  AddWords(text, pos, area);
  areaLines.push_back(std::move(area));
}

// The words behind the path, as the tosser takes them one after the other.
void SquishConfigIndex::AddWords(std::string_view text, size_t pos, AreaLine& area) {
  const size_t index = areaLines.size();
  const std::string key = NameKey(area.tag);
  auto primary = primaries_.find(key);
  RelativeAddressReader addresses(primary != primaries_.end() ? primary->second : main_);
  // Option words in front of the first address keep their raw text in a rebuilt line.
  bool leading = !regenerated_;
  std::string word;
  for (;;) {
    pos = NextWord(text, pos, word);
    if (word.empty()) {
      // The reader stops at an empty word (a "" say); whatever follows it is lost.
      area.lostRest = RestFrom(text, pos);
      break;
    }
    ++area.words;
    if (word.size() > area.longestWord.size()) area.longestWord = word;
    const SquishWordKind kind = KindOfSquishWord(word);
    if (kind == SquishWordKind::Ignored) {
      area.passedOver.push_back(word);
      continue;
    }
    if (kind == SquishWordKind::Option) {
      if (area.pathAndOptions.back() != '\n') area.pathAndOptions += ' ';
      area.pathAndOptions += word;
      NetAddress base;
      if (ReadPrimaryOption(word, main_, base)) {
        addresses.Restart(base);
        primaries_[key] = base;
      }
      // Any other option word is written back without the quotes that kept it one word.
      if (!leading && word.find(' ') != std::string::npos) area.lostWords.push_back(word);
      continue;
    }
    leading = false;
    const NetAddress address = TosserAddress(word, addresses.previous());
    addresses.Restart(address);
    links.push_back(Link{index, address});
    if (!IsUsualAddressWord(word)) area.misread.emplace_back(word, address);
  }
}

// The tags of an AreasBBS file: its first line names the system, each further line gives a
// path, a tag and links.
void SquishConfigIndex::AddAreasBbs(std::string_view words) {
  std::string name;
  NextWord(words, 0, name);
  bool first = true;
  ReadFileLines(name, [&](std::string& line) {
    TrimTrailing(line);
    const std::string_view text = Unindented(SquishLineWords(line));
    if (text.empty() || std::exchange(first, false)) return;
    std::string path;
    std::string tag;
    NextWord(text, NextWord(text, 0, path), tag);
    if (!tag.empty()) areasBbs.push_back(AreasBbsArea{number_, file_, name, std::move(tag)});
  });
}

void SquishConfigIndex::BeginFile(const std::string& path) {
  outer_.emplace_back(file_, number_);
  file_ = files.size();
  files.push_back(path);
  number_ = 0;
}

void SquishConfigIndex::EndFile() {
  if (outer_.empty()) return;
  file_ = outer_.back().first;
  number_ = outer_.back().second;
  outer_.pop_back();
}

std::string SquishConfigIndex::IncludedFile(std::string line) {
  TrimTrailing(line);
  const std::string_view words = Unindented(SquishLineWords(line));
  constexpr std::string_view kInclude = "Include";
  if (!StartsWithName(words, kInclude) || words.size() <= kInclude.size()) return std::string();
  if (words[kInclude.size()] != ' ' && words[kInclude.size()] != '\t') return std::string();
  std::string path;
  NextWord(words.substr(kInclude.size()), 0, path);
  return path;
}

void QueueIndex::AddLine(std::string line) {
  ++number_;
  TrimTrailing(line);
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  std::string words[4];
  size_t pos = 0;
  for (std::string& word : words) {
    pos = NextWord(line, pos, word);
    if (word.empty()) {
      skipped.push_back(Skipped{number_, "fewer than four words"});
      return;
    }
  }
  if (!QueueableTag(words[2])) {
    skipped.push_back(Skipped{number_, "unfit tag"});
    return;
  }
  entryLines.push_back(number_);
}

bool IsAddressWord(std::string_view word) {
  std::string_view head = word;
  size_t dot = word.find('.');
  if (dot != std::string_view::npos) {
    if (!AllDigits(word.substr(dot + 1))) return false;
    head = word.substr(0, dot);
    if (head.empty()) return true;  // .point
  }
  size_t colon = head.find(':');
  if (colon != std::string_view::npos) {
    if (!AllDigits(head.substr(0, colon))) return false;
    head = head.substr(colon + 1);
    size_t slash = head.find('/');
    if (slash == std::string_view::npos) return AllDigits(head);  // zone:net
    return AllDigits(head.substr(0, slash)) && AllDigits(head.substr(slash + 1));
  }
  size_t slash = head.find('/');
  if (slash == std::string_view::npos) return AllDigits(head);
  return AllDigits(head.substr(0, slash)) && AllDigits(head.substr(slash + 1));
}

}  // namespace tolm

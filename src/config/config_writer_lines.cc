// The line forms of both configuration files and the two line-by-line copies that use them.
#include <algorithm>
#include <unordered_map>

#include "base/format.h"
#include "base/line_reader.h"
#include "config/config_writer.h"
#include "config/created_squish_lines.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "config/squish_words.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// One word of a line: its text as NextWord gives it, where its raw text ends (a closing quote
// included, the ending blank not) and where the next word's search starts.
struct WordSpan {
  std::string text;
  size_t end = 0;
  size_t next = 0;
};

WordSpan NextSpan(std::string_view line, size_t pos) {
  WordSpan span;
  span.next = NextWord(line, pos, span.text);
  size_t start = pos;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start < line.size() && line[start] == '"') {
    span.end = span.next;
  } else if (start >= line.size()) {
    span.end = pos;  // no word: nothing of the line belongs to it
  } else if (span.next > start && line[span.next - 1] == ' ') {
    span.end = span.next - 1;
  } else {
    span.end = span.next;
  }
  return span;
}

// A word with a blank stood between double quotes in the old line and must again: else its
// second half would be read back as a word of its own (a link address, say).
std::string QuotedIfBlank(std::string text) {
  return text.find(' ') == std::string::npos ? text : '"' + text + '"';
}

bool IsOptionWord(std::string_view word) {
  return !word.empty() && (word[0] == '-' || word[0] == '+');
}

// True when every word behind pos begins as an address does (see KindOfSquishWord) and no
// quote follows: then only links follow, nothing that a rebuilt line keeps. One pass.
bool OnlyAddressWordsFrom(std::string_view line, size_t pos) {
  bool wordStart = true;
  for (size_t i = std::min(pos, line.size()); i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      wordStart = true;
      continue;
    }
    if (c == '"') return false;
    if (wordStart && (c < '0' || c > '9')) {
      const char next = i + 1 < line.size() ? line[i + 1] : ' ';
      if (c != '.' || (next != '-' && (next < '0' || next > '9'))) return false;
    }
    wordStart = false;
  }
  return true;
}

// The description between the double quotes of a main line: a double quote would end it early
// and a tab would end the quoted word, so neither may reach the file.
std::string QuotableDescription(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '"') c = '\'';
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return out;
}

// The old line as it is copied: only a CR in front of the line end is dropped, since every
// line written ends with a single LF.
std::string_view Unterminated(const std::string& line) {
  std::string_view view(line);
  if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
  return view;
}

int WriteText(std::FILE* out, std::string_view text) { return platform::WriteAll(out, text); }

// The blanks and tabs in front of a line's first word.
std::string_view IndentOf(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
  return line.substr(0, end);
}

// Lines rebuilt from an indented line keep its indent, each of them.
std::string Indented(std::string_view indent, std::string lines) {
  if (indent.empty()) return lines;
  std::string out;
  out.reserve(lines.size() + indent.size() * 2);
  for (size_t at = 0; at < lines.size();) {
    const size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
    out += indent;
    out.append(lines, at, end - at);
    at = end;
  }
  return out;
}

int CopyLine(std::FILE* out, std::string_view line) {
  if (int err = WriteText(out, line)) return err;
  return WriteText(out, "\n");
}

// Finds the areas of the lines read, as FindArea matches them.
class AreaLookup {
 public:
  explicit AreaLookup(AreaDatabase& db) : db_(db) {}

  AreaEntry* Find(std::string_view tag) { return db_.FindArea(tag); }

  // The area of an area line, or nullptr; trimmed receives the line passed through
  // TrimTrailing, the form that is parsed.
  AreaEntry* OfLine(std::string_view line, std::string& trimmed) {
    if (!IsEchoAreaLine(line)) return nullptr;
    trimmed.assign(line);
    TrimTrailing(trimmed);
    return Find(TagAt(trimmed));
  }

  // The same for a tosser line, whose tag, like every word, ends at a ';', and which the
  // tosser also reads indented; trimmed then starts at the keyword.
  AreaEntry* OfSquishLine(std::string_view line, std::string& trimmed) {
    line = line.substr(IndentOf(line).size());
    if (!IsEchoAreaLine(line)) return nullptr;
    trimmed.assign(line);
    TrimTrailing(trimmed);
    return Find(TagAt(SquishLineWords(trimmed)));
  }

 private:
  // The tag word as NextWord gives it; a plain one (no quote, no control byte), which nearly
  // every tag is, is taken where it stands instead of being copied.
  std::string_view TagAt(std::string_view text) {
    constexpr size_t kTagStart = 8;
    size_t start = std::min(kTagStart, text.size());
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    if (start < text.size() && text[start] != '"') {
      size_t end = start;
      while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') ++end;
      if (end == text.size() || text[end] == ' ' || text[end] == '\t') {
        return text.substr(start, end - start);
      }
    }
    NextWord(text, kTagStart, tag_);
    return tag_;
  }

  AreaDatabase& db_;
  std::string tag_;
};
size_t IndexOf(const AreaDatabase& db, const AreaEntry& area) {
  return static_cast<size_t>(&area - db.areas.data());
}

}  // namespace

bool IsEchoAreaLine(std::string_view line) { return StartsWithName(line, "EchoArea"); }

std::string RebuildMainLine(std::string_view oldLine, const AreaEntry& area,
                            const NetAddress& main) {
  bool kept = false;
  WordSpan group = NextSpan(oldLine, SkipWord(oldLine, 8, kept));
  WordSpan description = NextSpan(oldLine, group.next);
  std::string flags;
  for (size_t pos = description.next;;) {
    WordSpan word = NextSpan(oldLine, pos);
    if (!IsOptionWord(word.text)) break;
    flags += QuotedIfBlank(word.text);
    flags += ' ';
    pos = word.next;
  }
  std::string line(oldLine.substr(0, group.end));
  line += "\t\"";
  line += QuotableDescription(area.description);
  line += "\"\t";
  line += flags;
  line += '\t';
  line += AddressListText(area.passiveLinks, main);
  line += '\n';
  return line;
}

std::string AddedAreaLine(std::string_view tag) {
  std::string text(tag);
  return Format("EchoArea %s%sA\t\"\"\n", text.c_str(), TabFill(text, 31).c_str());
}

std::string RebuildSquishLine(std::string_view oldLine, const AreaEntry& area,
                              const NetAddress& main) {
  return RebuildSquishLine(oldLine, area.activeLinks, main);
}

SquishLineHead SplitSquishLine(std::string_view fullLine) {
  SquishLineHead split;
  // The tosser reads nothing behind a ';': the comment is kept, behind the links.
  std::string_view comment;
  const std::string_view oldLine = SquishLineWords(fullLine, &comment);
  split.comment = comment;
  bool kept = false;
  WordSpan path = NextSpan(oldLine, SkipWord(oldLine, 8, kept));
  size_t keepEnd = path.end;
  bool leading = true;
  // The words that are no link (options, and words the tosser passes over) stay: those in
  // front of the first link where they stand, the others behind them, each after one blank.
  std::string laterWords;
  for (size_t pos = path.next;;) {
    WordSpan word = NextSpan(oldLine, pos);
    if (word.text.empty()) break;
    const SquishWordKind kind = KindOfSquishWord(word.text);
    if (kind == SquishWordKind::Address) {
      // When nothing but links follows the first one (a hub's usual line), the rest is links.
      if (leading && OnlyAddressWordsFrom(oldLine, word.next)) break;
      leading = false;
    } else {
      size_t start = pos;
      while (start < word.end && (oldLine[start] == ' ' || oldLine[start] == '\t')) ++start;
      const std::string keptWord = kind == SquishWordKind::Option
                                       ? QuotedIfBlank(word.text)
                                       : std::string(oldLine.substr(start, word.end - start));
      if (leading) {
        keepEnd = word.end;
      } else {
        laterWords += ' ';
        laterWords += keptWord;
      }
      if (!split.options.empty()) split.options += ' ';
      split.options += kind == SquishWordKind::Option ? word.text : keptWord;
    }
    pos = word.next;
  }
  split.head.assign(oldLine.substr(0, keepEnd));
  split.head += laterWords;
  split.path = std::move(path.text);
  return split;
}

std::string RebuildSquishLine(std::string_view fullLine, const LinkList& links,
                              const NetAddress& main) {
  const SquishLineHead split = SplitSquishLine(fullLine);
  return SquishAreaLines(split.head, links, main, split.options, split.comment);
}

namespace {

// The words that NextWord reads from text up to its first empty one, without copying them.
int CountWords(std::string_view text) {
  int words = 0;
  bool kept = false;
  for (size_t pos = SkipWord(text, 0, kept); kept; pos = SkipWord(text, pos, kept)) ++words;
  return words;
}

void AppendAreaLine(std::string& out, std::string_view head, std::string_view links,
                    std::string_view comment) {
  out += head;
  out += '\t';
  out += links;
  if (!comment.empty()) {
    out += ' ';
    out += comment;
  }
  out += '\n';
}

}  // namespace

std::string SquishAreaLines(std::string_view head, const LinkList& links, const NetAddress& main,
                            std::string_view options, std::string_view comment) {
  std::string out;
  // A comment that leaves no room for a full link on the line stands on its own line in front:
  // behind the links it would push the line past the tosser's limit.
  constexpr size_t kFullLinkBytes = 25;  // " 32767:32767/32767.32767"
  if (!comment.empty() && head.size() + 3 + comment.size() + kFullLinkBytes > kSquishLineBytes) {
    out.append(comment).push_back('\n');
    comment = std::string_view();
  }
  const size_t room = static_cast<size_t>(std::max(1, kSquishLineWords - CountWords(head)));
  const size_t fixed = head.size() + 2;  // the tab and the line end
  // A hub's usual line fits: its list text is made once, without copies.
  if (links.size() <= room) {
    std::string text = SquishLinkListText(links, options, main);
    const size_t extra = comment.empty() ? 0 : comment.size() + 1;
    if (links.size() <= 1 || fixed + text.size() + extra <= kSquishLineBytes) {
      out.reserve(fixed + text.size() + extra);  // the line in one piece, no regrowth
      AppendAreaLine(out, head, text, comment);
      return out;
    }
  }
  // The tosser reads the further lines of one tag, path and options as the same area; each
  // line's list is read afresh, its first link over the main (or -p) address.
  size_t done = 0;
  do {
    const std::string_view lineComment = done == 0 ? comment : std::string_view();
    const size_t extra = lineComment.empty() ? 0 : lineComment.size() + 1;
    size_t count = std::min(room, links.size() - done);
    std::string text;
    for (;;) {
      const LinkList part(links.begin() + static_cast<std::ptrdiff_t>(done),
                          links.begin() + static_cast<std::ptrdiff_t>(done + count));
      text = SquishLinkListText(part, options, main);
      if (count <= 1 || fixed + text.size() + extra <= kSquishLineBytes) break;
      count = count * 3 / 4;
    }
    AppendAreaLine(out, head, text, lineComment);
    done += count;
  } while (done < links.size());
  return out;
}

std::string RegeneratedSquishLine(const AreaEntry& area, const NetAddress& main) {
  const std::string tag = QuotedIfBlank(area.tag);
  const std::string path = QuotedIfBlank(area.squishPath.value_or(std::string()));
  const std::string options = area.squishOptions.value_or(std::string());
  const std::string head = Format("EchoArea %s%s%s%s%s", tag.c_str(), TabFill(tag, 31).c_str(),
                                  path.c_str(), TabFill(path, 24).c_str(), options.c_str());
  return SquishAreaLines(head, area.activeLinks, main, options, area.squishComment);
}

bool CheckUplink(const AreaDatabase& db, const AreaEntry& area, UplinkChange& change) {
  if ((area.state & kPassthru) == 0) return false;
  const int oldCount = area.foreignLinkCount;
  const int newCount = db.CountForeignLinks(area.activeLinks);
  if (oldCount == 2 && newCount == 1) {
    change = UplinkChange{db.FirstForeignLink(area.activeLinks), area.tag, 0};
    return true;
  }
  if (oldCount == 1 && newCount == 2) {
    change = UplinkChange{area.feedAddress, area.tag, 1};
    return true;
  }
  return false;
}

namespace {

// The Node lines whose password a request changed, by line number.
std::unordered_map<int, const NodeEntry*> ChangedNodeLines(const AreaDatabase& db) {
  std::unordered_map<int, const NodeEntry*> lines;
  for (const NodeEntry& node : db.nodes) {
    if (node.filePassword && node.configLine > 0) lines.emplace(node.configLine, &node);
  }
  return lines;
}

// The old Node line with the node's new password in place of its password word; empty when the
// line is not the node's line as it was read (the file changed since, say).
std::string NodeLineWithPassword(std::string_view raw, const NodeEntry& node) {
  if (MainConfigKeyword(raw) != "Node") return std::string();
  WordSpan address = NextSpan(raw, 4);
  WordSpan password = NextSpan(raw, address.next);
  if (password.text != *node.filePassword) return std::string();
  size_t start = address.end;
  while (start < password.end && (raw[start] == ' ' || raw[start] == '\t')) ++start;
  std::string line(raw.substr(0, start));
  // A line that ends behind its address gets the blank in front of the word.
  if (start == raw.size()) line.push_back(' ');
  line.append(node.password);
  line.append(raw.substr(password.end));
  return line;
}

}  // namespace

int WriteMainConfig(std::FILE* oldFile, std::FILE* newFile, RunContext& ctx, bool sync,
                    std::vector<std::string>& removedTags) {
  AreaDatabase& db = ctx.db;
  AreaLookup lookup(db);
  // Areas of equal tags all meet in the one that the lookup gives: it stands for them here.
  std::vector<bool> changed(db.areas.size(), false);
  for (const AreaEntry& area : db.areas) {
    if ((area.state & kConfigChanged) != 0) changed[IndexOf(db, *lookup.Find(area.tag))] = true;
  }
  std::vector<int> firstLine(db.areas.size(), 0);
  const std::unordered_map<int, const NodeEntry*> nodeLines = ChangedNodeLines(db);
  LineReader reader(oldFile);
  std::string line;
  std::string trimmed;
  int number = 0;
  // Links are read relative to MainAddress as far as the file has set it: an area line in
  // front of the first Address line reads its links over the null address, and so must be
  // written over it.
  bool mainSet = false;
  while (reader.Next(line)) {
    ++number;
    std::string_view raw = Unterminated(line);
    if (StartsWithName(raw, "Address")) mainSet = true;
    const AreaEntry* area = lookup.OfLine(raw, trimmed);
    const size_t index = area != nullptr ? IndexOf(db, *area) : 0;
    const bool removed = area != nullptr && sync && (area->state & (kInSquish | kInAreasBbs)) == 0;
    if (area != nullptr && !removed && changed[index] && firstLine[index] != 0) {
      // Two lines of one tag cannot both be rebuilt from one area without losing the second
      // line's links, so neither file is saved until the sysop joins them.
      std::string tag;
      NextWord(trimmed, 8, tag);
      ctx.log.LogMessage(0, "ERROR: EchoArea %s stands twice in tolm.cfg (lines %d and %d)",
                         tag.c_str(), firstLine[index], number);
      return kRefusedRewrite;
    }
    if (area != nullptr && firstLine[index] == 0) firstLine[index] = number;
    int err = 0;
    if (auto node = nodeLines.find(number); area == nullptr && node != nodeLines.end()) {
      const std::string rebuilt = NodeLineWithPassword(raw, *node->second);
      if (rebuilt.empty()) {
        ctx.log.LogMessage(0, "ERROR: Node %s is no longer on line %d of tolm.cfg",
                           AddressText(node->second->address).c_str(), number);
        return kRefusedRewrite;
      }
      err = CopyLine(newFile, rebuilt);
    } else if (area == nullptr) {
      err = CopyLine(newFile, raw);
    } else if (removed) {
      std::string tag;
      NextWord(trimmed, 8, tag);
      removedTags.push_back(std::move(tag));
    } else if ((area->state & kConfigChanged) != 0) {
      err = WriteText(newFile,
                      RebuildMainLine(trimmed, *area, mainSet ? db.MainAddress : NullAddress));
    } else {
      err = CopyLine(newFile, raw);
    }
    if (err != 0) return err;
  }
  if (!sync) return 0;
  for (const TagItem& item : db.SyncNewAreas) {
    if (int err = WriteText(newFile, AddedAreaLine(item.text))) return err;
  }
  return 0;
}

namespace {

// The file of the tosser configuration whose lines carry the area's links: that of its first
// line (the tosser configuration itself for an area whose file is not known).
size_t HomeFile(const AreaEntry& area) {
  return area.squishFile < 0 ? 0 : static_cast<size_t>(area.squishFile);
}

// The line of an area whose links another file's lines carry: kept, without links when the
// area changed (its links are written there).
std::string LineOfOtherFile(std::string_view raw, const std::string& trimmed, const AreaEntry& area,
                            const NetAddress& main) {
  if ((area.state & kSquishChanged) == 0) return std::string(raw) + '\n';
  return Indented(IndentOf(raw), RebuildSquishLine(trimmed, LinkList(), main));
}

// Writes one regenerated line; areas without a tosser line get none, nor those whose lines
// stand in an included file (they are rebuilt there).
int WriteRegenerated(std::FILE* out, const AreaDatabase& db, const AreaEntry& area,
                     std::vector<UplinkChange>& changes) {
  if (!area.squishPath || HomeFile(area) != 0) return 0;
  if (int err = WriteText(out, RegeneratedSquishLine(area, db.MainAddress))) return err;
  UplinkChange change;
  if (CheckUplink(db, area, change)) changes.push_back(std::move(change));
  return 0;
}

// Other lines first, then every area of the table (those outside the iteration chain after
// the rest), then the area lines that name no area of the database, in file order.
int WriteSortedSquish(std::FILE* oldFile, std::FILE* newFile, AreaDatabase& db,
                      std::vector<UplinkChange>& changes, std::string_view createdText) {
  AreaLookup lookup(db);
  LineReader reader(oldFile);
  std::string line;
  std::string trimmed;
  std::vector<std::string> foreignLines;
  while (reader.Next(line)) {
    std::string_view raw = Unterminated(line);
    if (!IsEchoAreaLine(raw.substr(IndentOf(raw).size()))) {
      if (int err = CopyLine(newFile, raw)) return err;
      continue;
    }
    const AreaEntry* area = lookup.OfSquishLine(raw, trimmed);
    if (area == nullptr || !area->squishPath) {
      foreignLines.emplace_back(std::string(raw) + '\n');
    } else if (HomeFile(*area) != 0) {
      foreignLines.push_back(LineOfOtherFile(raw, trimmed, *area, db.MainAddress));
    }
  }
  std::vector<bool> written(db.areas.size(), false);
  CreatedSquishLines created(db, createdText);
  for (const AreaEntry* area = db.NextArea(nullptr); area != nullptr; area = db.NextArea(area)) {
    written[IndexOf(db, *area)] = true;
    if (int err = created.WriteBefore(newFile, area)) return err;
    if (int err = WriteRegenerated(newFile, db, *area, changes)) return err;
  }
  if (int err = created.WriteBefore(newFile, nullptr)) return err;
  for (size_t i = 0; i < db.areas.size(); ++i) {
    if (written[i]) continue;
    if (int err = WriteRegenerated(newFile, db, db.areas[i], changes)) return err;
  }
  for (const std::string& kept : foreignLines) {
    if (int err = WriteText(newFile, kept)) return err;
  }
  return 0;
}

}  // namespace

int WriteSquishConfig(std::FILE* oldFile, std::FILE* newFile, RunContext& ctx,
                      std::vector<UplinkChange>& uplinkChanges, size_t file,
                      std::string_view created) {
  AreaDatabase& db = ctx.db;
  // Included files are rebuilt line by line: their areas are not moved into another file.
  if (db.settings.SortSquish && file == 0) {
    return WriteSortedSquish(oldFile, newFile, db, uplinkChanges, created);
  }
  AreaLookup lookup(db);
  LineReader reader(oldFile);
  std::string line;
  std::string trimmed;
  // An area with several lines gets its links on the first (and the lines that continue it),
  // and its uplink is asked only once. Per area: the path and options of its first line.
  std::vector<bool> checked(db.areas.size(), false);
  std::vector<std::string> firstKey(db.areas.size());
  const LinkList noLinks;
  while (reader.Next(line)) {
    std::string_view raw = Unterminated(line);
    const AreaEntry* area = lookup.OfSquishLine(raw, trimmed);
    if (area == nullptr || (area->state & kSquishChanged) == 0) {
      if (int err = CopyLine(newFile, raw)) return err;
      continue;
    }
    if (HomeFile(*area) != file) {
      if (int err = WriteText(newFile, LineOfOtherFile(raw, trimmed, *area, db.MainAddress))) {
        return err;
      }
      continue;
    }
    size_t index = IndexOf(db, *area);
    const SquishLineHead split = SplitSquishLine(trimmed);
    std::string key = split.path + '\n' + split.options;
    std::string text;
    if (!checked[index]) {
      text = SquishAreaLines(split.head, area->activeLinks, db.MainAddress, split.options,
                             split.comment);
      firstKey[index] = std::move(key);
    } else if (split.comment.empty() && firstKey[index] == key) {
      continue;  // a line that continued the first: its links are written with the first's
    } else {
      // A line of other path or options, or one with a comment, stays, without links.
      text = SquishAreaLines(split.head, noLinks, db.MainAddress, split.options, split.comment);
    }
    if (int err = WriteText(newFile, Indented(IndentOf(raw), std::move(text)))) return err;
    UplinkChange change;
    if (!checked[index] && CheckUplink(db, *area, change)) uplinkChanges.push_back(change);
    checked[index] = true;
  }
  return 0;
}

}  // namespace tolm

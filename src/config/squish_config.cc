// The tosser configuration reader: merges each area's path, options and active links into the
// database and reports the areas that one of the two files lacks.
#include "config/squish_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/line_reader.h"
#include "base/net_address.h"
#include "base/text.h"
#include "config/squish_words.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr std::string_view kEchoAreaKeyword = "EchoArea";
constexpr std::string_view kBadAreaKeyword = "BadArea";
constexpr size_t kBadAreaWordsStart = 8;  // the words begin at the line's ninth character

// One reading of the file: the run, and the tags already remembered for -s (by name key, so
// that a hub whose tosser file holds thousands of new areas is not searched line by line).
struct SquishReading {
  RunContext& ctx;
  std::unordered_set<std::string> syncTags;
  size_t file = 0;                   // index into squishFiles of the file being read
  std::vector<std::uint64_t> chain;  // identities of the files being read, outermost first
  bool failed = false;               // an included file could not be read
};

constexpr std::string_view kIncludeKeyword = "Include";
constexpr std::string_view kOutboundKeyword = "Outbound";
constexpr std::string_view kAreasBbsKeyword = "AreasBBS";
constexpr std::string_view kPasswordKeyword = "Password";
constexpr size_t kMaxIncludeDepth = 16;  // where a file's identity is unknown, loops end here

void ReadLine(std::string& line, SquishReading& reading);

// Only a tag that the main configuration could hold as written is remembered for -s, and only
// once: an area with two tosser lines must not get two main configuration lines.
bool IsSyncableTag(SquishReading& reading, std::string_view tag) {
  if (tag.empty() || tag.find(' ') != std::string_view::npos) return false;
  return reading.syncTags.insert(NameKey(tag)).second;
}

// The next word as NextWord gives it, without a copy for a plain word (no quote, no control
// byte), which every link word of a hub's tosser file is; other words go through NextWord.
size_t NextLinkWord(std::string_view text, size_t pos, std::string& spelled,
                    std::string_view& word) {
  size_t start = std::min(pos, text.size());
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  if (start < text.size() && text[start] != '"') {
    size_t end = start;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') ++end;
    if (end == text.size() || text[end] == ' ' || text[end] == '\t') {
      word = text.substr(start, end - start);
      return end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
  }
  const size_t next = NextWord(text, pos, spelled);
  word = spelled;
  return next;
}

// Out of line, so that AddLink, which runs for each of a hub's million links, stays small.
[[gnu::noinline]] void CheckLinkNode(const NetAddress& address, std::string_view tag,
                                     RunContext& ctx) {
  if (ctx.db.FindNode(address) == nullptr) {
    ctx.log.LogMessage(0, "WARNING: undefined node %s in %s", AddressText(address).c_str(),
                       std::string(tag).c_str());
  }
}

// A link the area has already is read once: the tosser exports to it once, a rebuilt line must
// not give it twice, and an unlink must remove it for good.
[[gnu::always_inline]] inline void AddLink(const NetAddress& address, std::string_view tag,
                                           AreaEntry& area, RunContext& ctx) {
  if (!InsertLinkOnce(address, area.activeLinks)) return;
  ctx.db.NoteLink(area, address);
  if (ctx.state.CheckLinks) CheckLinkNode(address, tag, ctx);
  if (!(address == ctx.db.MainAddress)) {
    ++area.foreignLinkCount;
    area.feedAddress = address;
  }
}

// The blanks and tabs of text. Counted in byte-wide pieces of at most 255 bytes, a loop that
// the compiler turns into sixteen bytes a step; a tosser file has megabytes of link words.
size_t CountBlanks(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t piece = std::min<size_t>(text.size() - at, 255);
    unsigned char inPiece = 0;
    for (size_t i = at; i < at + piece; ++i) {
      inPiece = static_cast<unsigned char>(inPiece + (text[i] == ' ') + (text[i] == '\t'));
    }
    count += inPiece;
    at += piece;
  }
  return count;
}

// The raw text of the word that NextWord read from start up to next: quotes included, the
// blank that ended it not.
std::string_view RawWord(std::string_view text, size_t start, size_t next) {
  size_t end = next;
  if (text[start] != '"' && end > start && text[end - 1] == ' ') --end;
  return text.substr(start, end - start);
}

void AppendWord(std::string& words, std::string_view word) {
  if (!words.empty()) words.push_back(' ');
  words += word;
}

// One word of an area's line that is no plain link (an option, an address of another form, or
// a word the tosser passes over), read from pos; false at the end of the line. Out of line, so
// that the loop over a hub's million plain links stays small.
[[gnu::noinline]] bool ReadOtherWord(std::string_view text, size_t& pos, size_t start,
                                     RelativeAddressReader& addresses, std::string& options,
                                     std::string_view tag, AreaEntry& area, RunContext& ctx) {
  std::string spelled;
  std::string_view word;
  pos = NextLinkWord(text, pos, spelled, word);
  if (word.empty()) return false;
  switch (KindOfSquishWord(word)) {
    case SquishWordKind::Address: {
      const NetAddress address = TosserAddress(word, addresses.previous());
      addresses.Restart(address);
      AddLink(address, tag, area, ctx);
      break;
    }
    case SquishWordKind::Option: {
      AppendWord(options, word);
      NetAddress primary;
      if (ReadPrimaryOption(word, ctx.db.MainAddress, primary)) addresses.Restart(primary);
      if (IsPassThroughOption(word) && HasLetter('U', area.flags)) area.state |= kPassthru;
      break;
    }
    case SquishWordKind::Ignored:
      AppendWord(options, RawWord(text, start, pos));
      break;
  }
  return true;
}

// The words of an area's line behind its path, as the tosser takes them one after the other:
// an address is completed from the address before it (the first from base), a -p option
// completes those behind it from its own address, and the options and the words the tosser
// passes over are kept, as they stand, in the area's option text.
void ReadLinkWords(std::string_view text, size_t pos, std::string_view tag, AreaEntry& area,
                   RunContext& ctx, const NetAddress& base) {
  std::string options;
  RelativeAddressReader addresses(base);
  // Room for the words of the line and a few links more, taken once: grown link by link, a
  // hub's million links would be copied again and again and leave a quarter of their room
  // unused.
  const std::string_view rest = pos < text.size() ? text.substr(pos) : std::string_view();
  const size_t words = CountBlanks(rest) + 1;
  area.activeLinks.reserve(area.activeLinks.size() + words + words / 8 + 2);
  for (;;) {
    size_t start = pos;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    NetAddress plain;
    size_t end = 0;
    // A plain link word (nearly every word of the line) is read where it stands, in one pass.
    if (start < text.size() && addresses.NextPlain(text, start, end, plain, true)) {
      pos = end < text.size() && text[end] == ' ' ? end + 1 : end;
      AddLink(plain, tag, area, ctx);
      continue;
    }
    if (!ReadOtherWord(text, pos, start, addresses, options, tag, area, ctx)) break;
  }
  area.squishOptions = std::move(options);
}

// The auto-creation must neither give the tosser a second line for the tag nor a second area
// the same message base.
void RememberSquishOnly(std::string_view text, size_t pos, std::string_view tag, AreaDatabase& db) {
  db.squishOnlyTags.insert(NameKey(tag));
  std::string path;
  NextWord(text, pos, path);
  if (!path.empty()) db.squishOnlyPaths.push_back(std::move(path));
}

// A later line of an area without a -p of its own keeps the earlier one in the area's options,
// so that a regenerated line still gives the tosser the area's primary address.
void CarryPrimaryOption(std::string_view earlier, std::string& options) {
  bool own = false;
  SquishLinkBase(options, NetAddress{}, &own);
  if (own) return;
  for (size_t at = 0; at < earlier.size();) {
    const size_t end = std::min(earlier.find(' ', at), earlier.size());
    const std::string_view word = earlier.substr(at, end - at);
    NetAddress ignored;
    if (ReadPrimaryOption(word, NetAddress{}, ignored)) AppendWord(options, word);
    at = end + 1;
  }
}

AreaEntry* ReadEchoAreaLine(std::string_view text, SquishReading& reading) {
  RunContext& ctx = reading.ctx;
  // A plain tag (nearly every one) is looked up where it stands, without a copy.
  std::string spelled;
  std::string_view tag;
  size_t pos = NextLinkWord(text, 0, spelled, tag);
  AreaEntry* area = ctx.db.FindArea(tag);
  if (area == nullptr) {
    ctx.log.LogMessage(0, " * AREA %s undefined in Tolm.Cfg", std::string(tag).c_str());
    if (ctx.state.SyncMainConfig && IsSyncableTag(reading, tag)) {
      AppendTag(ctx.db.SyncNewAreas, tag, 1);
    }
    RememberSquishOnly(text, pos, tag, ctx.db);
    return nullptr;
  }
  area->state |= kInSquish;
  const int index = static_cast<int>(area - ctx.db.areas.data());
  if (area->squishFile < 0) area->squishFile = static_cast<int>(reading.file);
  if (reading.file < ctx.db.squishFiles.size()) {
    std::vector<int>& areas = ctx.db.squishFiles[reading.file].areas;
    if (areas.empty() || areas.back() != index) areas.push_back(index);
  }
  // A -p on an earlier line of the tag also completes the links of this one.
  bool primary = false;
  std::string earlierOptions;
  NetAddress base = ctx.db.MainAddress;
  if (area->squishOptions) {
    base = SquishLinkBase(*area->squishOptions, base, &primary);
    if (primary) earlierOptions = std::move(*area->squishOptions);
  }
  std::string path;
  pos = NextWord(text, pos, path);
  area->squishPath = std::move(path);
  ReadLinkWords(text, pos, tag, *area, ctx, base);
  if (primary) CarryPrimaryOption(earlierOptions, *area->squishOptions);
  return area;
}

void ReadBadAreaLine(std::string_view text, RunContext& ctx) {
  std::string word;
  size_t pos = NextWord(text, 0, word);
  pos = NextWord(text, pos, word);
  // Without a path there is no base to scan: an empty path would point at the wrong directory.
  if (word.empty()) return;
  ctx.db.BadAreaPath = std::move(word);
  // As on an EchoArea line, the last base option decides.
  ctx.db.BadAreaSquish = SquishOptionsStoreSquishBase(text.substr(std::min(pos, text.size())));
}

// The file's place in squishFiles: a file read before (by another name, say) keeps its own.
size_t RegisterFile(AreaDatabase& db, const std::string& path, std::uint64_t id) {
  for (size_t i = 0; id != 0 && i < db.squishFiles.size(); ++i) {
    if (db.squishFiles[i].id == id) return i;
  }
  db.squishFiles.push_back(SquishFile{path, id, {}});
  return db.squishFiles.size() - 1;
}

// The tosser configuration itself is always the first file.
void SetMainFile(AreaDatabase& db, const std::string& path, std::uint64_t id) {
  if (db.squishFiles.empty()) db.squishFiles.emplace_back();
  db.squishFiles[0].path = path;
  db.squishFiles[0].id = id;
}

// Reads every line of an open file as if it stood in place of the line that named it; 0, or
// the errno value of a failed read.
int ReadLinesOf(std::FILE* file, size_t index, std::uint64_t id, SquishReading& reading) {
  const size_t outer = reading.file;
  reading.file = index;
  reading.chain.push_back(id);
  {
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) ReadLine(line, reading);
  }
  reading.chain.pop_back();
  reading.file = outer;
  return std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
}

// Logs why an included file fails the reading, keeps the first reason for CHECK and marks the
// reading failed.
void Fail(SquishReading& reading, const std::string& why) {
  reading.ctx.log.LogMessage(0, "ERROR: %s", why.c_str());
  if (reading.ctx.state.squishFailure.empty()) reading.ctx.state.squishFailure = why;
  reading.failed = true;
}

// An Include line: the tosser reads the named file there, its path as written (relative to
// the current directory). One that cannot be read, or that includes itself, fails the
// reading of the whole configuration.
void ReadInclude(std::string_view words, SquishReading& reading) {
  Log& log = reading.ctx.log;
  std::string path;
  NextWord(words, 0, path);
  int error = 0;
  std::FILE* file = path.empty() ? nullptr : OpenInput(log, path, "r", &error);
  if (file == nullptr) {
    Fail(reading, Format("Include '%s' cannot be read: %s", path.c_str(),
                         path.empty() ? "no file named" : platform::ErrorText(error).c_str()));
    return;
  }
  const std::uint64_t id = platform::FileIdentity(file);
  const bool loop =
      reading.chain.size() >= kMaxIncludeDepth ||
      (id != 0 && std::find(reading.chain.begin(), reading.chain.end(), id) != reading.chain.end());
  if (loop) {
    Fail(reading, Format("Include '%s' refused: it includes itself", path.c_str()));
  } else if (int err = ReadLinesOf(file, RegisterFile(reading.ctx.db, path, id), id, reading)) {
    Fail(reading, Format("read '%s' %s", path.c_str(), platform::ErrorText(err).c_str()));
  }
  std::fclose(file);
}

// The words of a line with the blanks and tabs in front of them left out: the tosser reads an
// indented line as any other.
std::string_view Unindented(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start);
}

// The tag of an area line of an AreasBBS file (path, tag, links), or empty: its first line
// names the system, and ';' begins a comment.
std::string_view AreasBbsTag(std::string_view line, std::string& path, std::string& tag) {
  const std::string_view words = Unindented(SquishLineWords(line));
  if (words.empty()) return std::string_view();
  NextWord(words, NextWord(words, 0, path), tag);
  return tag;
}

// The areas of an AreasBBS file, which the tosser carries as well. Their lines are not
// rewritten here: an area of the main configuration is only marked, so that it is neither
// removed nor linked as if a change could be saved; the tags of the others are kept from
// being created again.
void ReadAreasBbs(std::string_view words, SquishReading& reading) {
  RunContext& ctx = reading.ctx;
  std::string name;
  NextWord(words, 0, name);
  int error = 0;
  std::FILE* file = name.empty() ? nullptr : OpenInput(ctx.log, name, "r", &error);
  if (file == nullptr) {
    ctx.log.LogMessage(0, "ERROR: AreasBBS '%s' cannot be read: %s", name.c_str(),
                       name.empty() ? "no file named" : platform::ErrorText(error).c_str());
    reading.failed = true;
    return;
  }
  LineReader reader(file);
  std::string line;
  std::string path;
  std::string tag;
  bool first = true;
  while (reader.Next(line)) {
    TrimTrailing(line);
    if (AreasBbsTag(line, path, tag).empty()) continue;
    if (std::exchange(first, false)) continue;
    AreaEntry* area = ctx.db.FindArea(tag);
    if (area != nullptr) {
      area->state |= kInAreasBbs;
    } else {
      ctx.db.squishOnlyTags.insert(NameKey(tag));
      ctx.db.squishOnlyPaths.push_back(path);
    }
  }
  if (std::ferror(file) != 0) {
    ctx.log.LogMessage(0, "ERROR: read '%s' %s", name.c_str(), platform::ErrorText(EIO).c_str());
    reading.failed = true;
  }
  std::fclose(file);
}

// "Password <address> <password>": the packet password of the node, kept for the packets
// that rescans send it. A later line for the node replaces an earlier one.
void ReadPasswordLine(std::string_view words, AreaDatabase& db) {
  std::string address;
  std::string password;
  size_t at = NextWord(words, 0, address);
  NextWord(words, at, password);
  NetAddress node;
  if (address.empty() || password.empty() || address.find(':') == std::string::npos ||
      ParseAddress(address, node) != 1)
    return;
  for (auto& [known, secret] : db.squishPasswords) {
    if (known == node) {
      secret = password;
      return;
    }
  }
  db.squishPasswords.emplace_back(node, password);
}

void ReadLine(std::string& line, SquishReading& reading) {
  TrimTrailing(line);
  std::string_view comment;
  std::string_view text = Unindented(SquishLineWords(line, &comment));
  if (text.empty()) return;
  if (IsKeywordLine(text, kIncludeKeyword)) {
    ReadInclude(text.substr(kIncludeKeyword.size()), reading);
    return;
  }
  if (StartsWithName(text, kEchoAreaKeyword)) {
    AreaEntry* area = ReadEchoAreaLine(text.substr(kEchoAreaKeyword.size()), reading);
    // The comment goes with the area into a regenerated line, as with its path the later
    // line's wins.
    if (area != nullptr && !comment.empty()) area->squishComment = comment;
  } else if (IsKeywordLine(text, kOutboundKeyword)) {
    // The tosser takes the first word as the path; words behind it are options of its own.
    std::string_view path = text.substr(kOutboundKeyword.size());
    while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
    path = path.substr(0, path.find_first_of(" \t"));
    if (!path.empty()) reading.ctx.db.squishOutbound = std::string(path);
  } else if (IsKeywordLine(text, kAreasBbsKeyword)) {
    ReadAreasBbs(text.substr(kAreasBbsKeyword.size()), reading);
  } else if (IsKeywordLine(text, kPasswordKeyword)) {
    ReadPasswordLine(text.substr(kPasswordKeyword.size()), reading.ctx.db);
  } else if (StartsWithName(text, kBadAreaKeyword)) {
    ReadBadAreaLine(text.substr(std::min(kBadAreaWordsStart, text.size())), reading.ctx);
  }
}

// In iteration order; then the areas that SortByGroup leaves out of the chain, in table order,
// since the writers still act on them (with -s they are removed) and that must not go unseen.
void ReportAreasMissingHere(RunContext& ctx) {
  std::vector<bool> chained(ctx.db.areas.size(), false);
  auto report = [&](const AreaEntry& area) {
    if ((area.state & (kInSquish | kInAreasBbs)) == 0) {
      ctx.log.LogMessage(0, " * AREA %s undefined in Squish.Cfg", area.tag.c_str());
    }
  };
  for (const AreaEntry* area = ctx.db.NextArea(nullptr); area != nullptr;
       area = ctx.db.NextArea(area)) {
    chained[static_cast<size_t>(area - ctx.db.areas.data())] = true;
    report(*area);
  }
  for (size_t i = 0; i < ctx.db.areas.size(); ++i) {
    if (!chained[i]) report(ctx.db.areas[i]);
  }
}

}  // namespace

bool IsKeywordLine(std::string_view text, std::string_view keyword) {
  return StartsWithName(text, keyword) && text.size() > keyword.size() &&
         (text[keyword.size()] == ' ' || text[keyword.size()] == '\t');
}

std::string_view SquishLineWords(std::string_view line, std::string_view* comment) {
  const size_t cut = line.find(';');
  std::string_view words = line.substr(0, cut);
  if (comment != nullptr) {
    *comment = cut == std::string_view::npos ? std::string_view() : line.substr(cut);
  }
  while (!words.empty()) {
    const unsigned char last = static_cast<unsigned char>(words.back());
    if (last > 32 && last != 127) break;
    words.remove_suffix(1);
  }
  return words;
}

NetAddress SquishLinkBase(std::string_view words, const NetAddress& main, bool* primary) {
  NetAddress base = main;
  bool found = false;
  for (size_t at = 0; at < words.size();) {
    while (at < words.size() && (words[at] == ' ' || words[at] == '\t')) ++at;
    size_t end = at;
    while (end < words.size() && words[end] != ' ' && words[end] != '\t') ++end;
    std::string_view word = words.substr(at, end - at);
    if (!word.empty() && word.front() == '"') word.remove_prefix(1);
    if (!word.empty() && word.back() == '"') word.remove_suffix(1);
    if (ReadPrimaryOption(word, main, base)) found = true;
    at = end;
  }
  if (primary != nullptr) *primary = found;
  return base;
}

std::string SquishLinkListText(const std::vector<NetAddress>& links, std::string_view words,
                               const NetAddress& main) {
  bool primary = false;
  SquishLinkBase(words, main, &primary);
  if (!primary || links.empty()) return AddressListText(links, main);
  // A previous address of another zone makes the first item a full address.
  NetAddress other = links.front();
  other.zone = static_cast<std::int16_t>(other.zone ^ 1);
  return AddressListText(links, other);
}

void ParseSquishConfig(std::string_view text, RunContext& ctx) {
  ctx.state.squishConfigRead = true;
  SquishReading reading{ctx, {}, 0, {}, false};
  SetMainFile(ctx.db, std::string(), 0);
  ForEachLine(text, [&](std::string& line) { ReadLine(line, reading); });
  if (reading.failed) ctx.state.squishConfigRead = false;
  ReportAreasMissingHere(ctx);
}

bool ReadSquishConfig(const std::string& path, RunContext& ctx, int* openError) {
  int error = 0;
  std::FILE* file = OpenInput(ctx.log, path, "r", &error);
  if (file == nullptr) {
    if (openError != nullptr) *openError = error;
    ctx.log.Print("fail open %s\n", path.c_str());
    return false;
  }
  ctx.state.squishConfigRead = true;
  ctx.log.Print("reading %s ...\n", path.c_str());
  SquishReading reading{ctx, {}, 0, {}, false};
  const std::uint64_t id = platform::FileIdentity(file);
  SetMainFile(ctx.db, path, id);
  // A file that broke off midway was not read: the areas behind the failure would look
  // undefined, and -s would remove them from the main configuration.
  const int readError = ReadLinesOf(file, 0, id, reading);
  std::fclose(file);
  if (reading.failed) {
    // The areas of an included file that was not read would look undefined as well.
    ctx.state.squishConfigRead = false;
    return false;
  }
  if (readError != 0) {
    ctx.state.squishConfigRead = false;
    ctx.log.LogMessage(0, "ERROR: read '%s' %s", path.c_str(),
                       platform::ErrorText(readError).c_str());
    return false;
  }
  ReportAreasMissingHere(ctx);
  return true;
}

}  // namespace tolm

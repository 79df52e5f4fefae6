// The uplink queue in memory and in "tolm.que", area masks, area-list files and the uplink
// search.
#include "queue/uplink_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/format.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// Each address part takes exactly two bytes, high byte first, so the address is always eight bytes
// long and cannot run into the tag: zone 2 becomes 00 02, and a part of -1 becomes FF FF.
std::string RequestKey(const NetAddress& requester, std::string_view tag) {
  std::string key;
  for (std::int16_t part : {requester.zone, requester.net, requester.node, requester.point}) {
    std::uint16_t u = static_cast<std::uint16_t>(part);
    key.push_back(static_cast<char>(u >> 8));
    key.push_back(static_cast<char>(u & 0xFF));
  }
  key += NameKey(tag);
  return key;
}

// The tag that one area-list line names under the file's form.
std::string AreaListLineTag(std::string_view line, char form) {
  // Form '!' takes the first word and '#' the second. Any other form takes the third, unless that
  // begins with '=': "A B C" names C, but "A B =C" names A.
  std::string first;
  std::string second;
  size_t pos = NextWord(line, 0, first);
  if (form == '!') return first;
  pos = NextWord(line, pos, second);
  if (form == '#') return second;
  std::string third;
  NextWord(line, pos, third);
  return (!third.empty() && third[0] == '=') ? first : third;
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string RestFrom(std::string_view line, size_t pos) {
  if (pos >= line.size()) return std::string();
  std::string rest(line.substr(pos));
  // When only blanks are left, find_first_not_of gives npos and erase empties the whole string.
  rest.erase(0, rest.find_first_not_of(" \t"));
  TrimTrailing(rest);
  return rest;
}

// The tag and description of one area-list line under the file's form.
AreaListItem AreaListLineItem(std::string_view line, char form) {
  std::string first, second, third;
  size_t pos = NextWord(line, 0, first);
  if (form == '!') return AreaListItem{first, RestFrom(line, pos)};
  pos = NextWord(line, pos, second);
  if (form == '#') return AreaListItem{second, RestFrom(line, pos)};
  // The start of the third word is noted before it is read, because with '=' that word belongs to
  // the description: "A B =C text" has thirdStart 4, so the description starts at 5 and is "C
  // text".
  const size_t thirdStart = line.find_first_not_of(" \t", pos);
  pos = NextWord(line, pos, third);
  if (!third.empty() && third[0] == '=') {
    return AreaListItem{
        first, RestFrom(line, thirdStart == std::string_view::npos ? line.size() : thirdStart + 1)};
  }
  return AreaListItem{third, RestFrom(line, pos)};
}

}  // namespace

// Decides as MatchAreaMask does, but writes nothing to the log. A list file that could not be
// opened admits no tag.
bool AreaMaskAdmits(UplinkQueue& queue, std::string_view mask, std::string_view tag) {
  if (!mask.empty() && (mask[0] == '!' || mask[0] == '#' || mask[0] == '%')) {
    const AreaListCache::ListFile& list = queue.areaLists.Get(mask[0], std::string(mask.substr(1)));
    return list.opened && list.tags.count(NameKey(tag)) != 0;
  }
  if (mask == "*") return true;
  return StartsWithName(tag, mask);
}

bool ReadAreaListItems(const std::string& path, char form, std::vector<AreaListItem>& items) {
  std::FILE* file = platform::OpenRegular(path, "r", nullptr);
  if (file == nullptr) return false;
  {
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) {
      TrimTrailing(line);
      if (line.empty() || line[0] == ';') continue;
      AreaListItem item = AreaListLineItem(line, form);
      // A line with too few words for its form yields an empty tag and is passed over.
      if (!item.tag.empty()) items.push_back(std::move(item));
    }
  }
  std::fclose(file);
  return true;
}

const AreaListCache::ListFile& AreaListCache::Get(char form, const std::string& path) {
  // The form is part of the key because the same file read under another form names other tags.
  std::string key(1, form);
  key += path;
  auto found = files_.find(key);
  if (found != files_.end()) return found->second;

  // The entry is made before the file is opened, so a failure is remembered too and the path is
  // not tried again at the next mask.
  ListFile& list = files_[key];
  int error = 0;
  std::FILE* file = platform::OpenRegular(path, "r", &error);
  list.notRegular = error == platform::kNotRegularFile;
  if (file == nullptr) return list;
  list.opened = true;
  LineReader reader(file);
  std::string line;
  while (reader.Next(line)) {
    TrimTrailing(line);
    if (line.empty() || line[0] == ';') continue;
    list.tags.insert(NameKey(AreaListLineTag(line, form)));
  }
  std::fclose(file);
  return list;
}

// Brings the indexes up to date with entries, including those pushed onto it directly; the lookups
// call it first. The indexes hold positions, so an indexed entry must keep its place, requester
// and tag. Its done flag and uplink may change, as they are read from the entry at each lookup.
void UplinkQueue::CatchUp() {
  for (; indexed_ < entries.size(); ++indexed_) {
    QueueEntry& entry = entries[indexed_];
    entry.position = indexed_;
    requests_.insert(RequestKey(entry.requester, entry.tag));
    byTag_[NameKey(entry.tag)].push_back(indexed_);
    byRequester_[AddressOrderKey(entry.requester)].push_back(indexed_);
  }
}

bool UplinkQueue::OpenEntriesReach(const NetAddress& requester, size_t limit) {
  // A limit of 0 counts as reached even for a requester without entries, so nothing can be queued
  // under it.
  if (limit == 0) return true;
  CatchUp();
  auto found = byRequester_.find(AddressOrderKey(requester));
  if (found == byRequester_.end()) return false;
  size_t open = 0;
  for (size_t position : found->second) {
    // Closed entries do not count, and the walk stops at the limit: with limit 2 and entries open,
    // closed, open, the third one returns true.
    if (!entries[position].done && ++open >= limit) return true;
  }
  return false;
}

QueueEntry* UplinkQueue::FindOpen(std::string_view tag) {
  CatchUp();
  auto found = byTag_.find(NameKey(tag));
  if (found == byTag_.end()) return nullptr;
  // Positions were added in rising order, so the first open one found is the oldest in the queue.
  for (size_t position : found->second) {
    if (!entries[position].done) return &entries[position];
  }
  return nullptr;
}

bool UplinkQueue::Holds(const NetAddress& requester, std::string_view tag) {
  CatchUp();
  // Closing an entry does not take its key out, so a request already closed is still held and
  // AddQueueEntry will not queue it again.
  return requests_.count(RequestKey(requester, tag)) != 0;
}

bool UplinkQueue::OpenAt(const NetAddress& uplink, std::string_view tag) {
  CatchUp();
  auto found = byTag_.find(NameKey(tag));
  if (found == byTag_.end()) return false;
  for (size_t position : found->second) {
    const QueueEntry& entry = entries[position];
    // The uplink is compared on the entry itself rather than through an index, since ageing moves
    // entries from one uplink to another.
    if (!entry.done && entry.uplink == uplink) return true;
  }
  return false;
}

QueueEntry& UplinkQueue::Append(QueueEntry entry) {
  entries.push_back(std::move(entry));
  // Indexing at once also gives the new entry its position, which NextQueueEntry relies on for its
  // quick path.
  CatchUp();
  return entries.back();
}

bool WellFormedTag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    unsigned char u = static_cast<unsigned char>(c);
    // Blanks, control characters and quotes would break the tag as one word of a line. The
    // unsigned value matters: as a negative char, a byte above 127 would fall under the first
    // test, whereas here it is admitted.
    if (u <= 32 || u == 127 || u == '"') return false;
  }
  return true;
}

bool ShellSafeTag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    unsigned char u = static_cast<unsigned char>(c);
    // Stricter than WellFormedTag: only printable ASCII passes, so bytes above 126 are refused
    // here.
    if (u < 33 || u > 126) return false;
    // Command separators, substitutions, redirections, quotes, escapes, wildcards and the
    // variables of the DOS and OS/2 command processors; and a POSIX shell's bracket wildcard,
    // the braces bash expands to several words ("{-o,x}" is an option) and the tilde that
    // begins a home directory.
    if (std::string_view(";$`|&<>()'\"\\*?%[]{}~").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool QueueableTag(std::string_view tag) {
  // The rule for both directions of the queue file: ParseQueueLine skips lines that break it and
  // WriteQueueLines leaves such entries out.
  return tag.size() <= kMaxTagLength && ShellSafeTag(tag);
}

bool RequestableTag(std::string_view tag) {
  // QueueableTag keeps out the patterns an uplink's robot would expand ("COMP.*" would subscribe
  // the hub to a hierarchy) and '%', '&' anywhere.
  if (!QueueableTag(tag)) return false;
  // QueueableTag has refused the empty tag, so front() is valid. The three signs are refused only
  // in first place: "A-B" passes, "-AB" does not.
  char first = tag.front();
  return first != '+' && first != '-' && first != '#';
}

std::string QueueDateText(const LocalTime& time) {
  // Fixed two-digit fields, in the form ParseQueueDate reads back. The year keeps its last two
  // digits, 2024 giving 24, and adding 100 before the second remainder keeps a negative year from
  // giving a negative field.
  return Format("%2.2d-%s-%2.2d@%2.2d:%2.2d:%2.2d", time.day, MonthAbbreviation(time.month),
                (time.year % 100 + 100) % 100, time.hour, time.minute, time.second);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a number of one or two digits at pos; -1 when there is none.
int TakeNumber(std::string_view text, size_t& pos) {
  int value = -1;
  // Stops after two digits and leaves the rest to the caller: "123" gives 12 with pos on the '3',
  // where the separator the caller expects then fails to match.
  for (int digits = 0; digits < 2 && pos < text.size() && IsDigit(text[pos]); ++digits) {
    value = (value < 0 ? 0 : value * 10) + (text[pos++] - '0');
  }
  return value;
}

bool TakeChar(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

int TakeMonth(std::string_view text, size_t& pos) {
  for (int month = 0; month < 12; ++month) {
    std::string_view name = MonthAbbreviation(month);
    // pos is at most text.size(), since TakeChar has just stepped over a character, so substr
    // cannot throw. Text that ends too early simply equals no name.
    if (EqualNames(text.substr(pos, name.size()), name)) {
      pos += name.size();
      return month;
    }
  }
  return -1;
}

}  // namespace

std::optional<LocalTime> ParseQueueDate(std::string_view text, const LocalTime& now,
                                        int yearsAhead) {
  size_t pos = 0;
  LocalTime time;
  time.day = TakeNumber(text, pos);
  if (!TakeChar(text, pos, '-') || (time.month = TakeMonth(text, pos)) < 0) return std::nullopt;
  if (!TakeChar(text, pos, '-')) return std::nullopt;
  int year = TakeNumber(text, pos);
  if (!TakeChar(text, pos, '@')) return std::nullopt;
  time.hour = TakeNumber(text, pos);
  if (!TakeChar(text, pos, ':')) return std::nullopt;
  time.minute = TakeNumber(text, pos);
  if (!TakeChar(text, pos, ':')) return std::nullopt;
  time.second = TakeNumber(text, pos);
  // Numbers that were missing arrive here as -1 and are refused along with those out of range.
  // Text left over after the seconds also fails the date. A second of 60 leaves room for a leap
  // second.
  if (pos != text.size() || year < 0 || time.day < 1 || time.day > 31 || time.hour < 0 ||
      time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 60) {
    return std::nullopt;
  }
  const int latest = now.year + yearsAhead;
  // Picks the latest year with these two digits that is not after latest, so the result lies
  // within the hundred years ending there. With latest 2025, 25 gives 2025 - 0 = 2025, and 26
  // gives 2025 - 99 = 1926.
  time.year = latest - ((latest % 100 - year) % 100 + 100) % 100;
  return time;
}

namespace {

// Days since 1970-01-01 of a civil date (month 0..11), for any year.
long long DaysFromCivil(long long year, int month, int day) {
  const int m = month + 1;
  // The year is counted from March, so that a leap day comes last and shifts no month after it;
  // January and February belong to the year before.
  year -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so a negative year is lowered by 399 first to round down and
  // keep yearOfEra within 0..399.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  // The fraction gives the days before the month, counted from March: for April (153 * 1 + 2) / 5
  // = 31, the length of March.
  const long long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. The last number moves day 0 to 1970-01-01: for that date
  // era is 4, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

long long SecondsOf(const LocalTime& t) {
  // Plain calendar arithmetic on the fields, without time zone or daylight saving, so a clock
  // change between two times shows up in their difference.
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

long long SecondsBetween(const LocalTime& earlier, const LocalTime& later) {
  return SecondsOf(later) - SecondsOf(earlier);
}

std::optional<long long> QueueSecondsWaited(std::string_view date, const LocalTime& now) {
  // One year ahead is allowed so that a date just past the clock at the turn of the year stays
  // near it: on 31 December 2024 a year of 25 is read as 2025 and gives a negative wait, not one
  // of a century.
  std::optional<LocalTime> time = ParseQueueDate(date, now, 1);
  if (!time) return std::nullopt;
  return SecondsBetween(*time, now);
}

// Counts whole days only, so 172799 seconds are 1 day; a date ahead of the clock counts as 0.
int WaitedDays(long long seconds) { return seconds <= 0 ? 0 : static_cast<int>(seconds / 86400); }

bool MatchAreaMask(RunContext& ctx, UplinkQueue& queue, std::string_view mask,
                   std::string_view tag) {
  if (!mask.empty() && (mask[0] == '!' || mask[0] == '#' || mask[0] == '%')) {
    // Unlike AreaMaskAdmits, this path reports a list that cannot be opened and logs each tag
    // found in one.
    return AreaFileHasTag(ctx, queue, tag, mask[0], std::string(mask.substr(1)));
  }
  if (mask == "*") return true;
  return StartsWithName(tag, mask);
}

bool AreaFileHasTag(RunContext& ctx, UplinkQueue& queue, std::string_view tag, char form,
                    const std::string& path) {
  // The cache stands in for reading the file again: the same lines appear as if it were.
  const AreaListCache::ListFile& list = queue.areaLists.Get(form, path);
  if (!list.opened) {
    ctx.log.Print("fail open %s\n", path.c_str());
    if (list.notRegular) ctx.log.LogMessage(0, "fido: fail(open) %s", path.c_str());
    return false;
  }
  if (list.tags.count(NameKey(tag)) == 0) return false;
  ctx.log.LogMessage(0, " * Uplink of %s found in %s", LoggableText(tag).c_str(), path.c_str());
  return true;
}

const UplinkEntry* FindUplink(RunContext& ctx, UplinkQueue& queue, std::string_view tag) {
  // The order of the uplinks decides: the first whose mask matches wins, so one with the mask "*"
  // hides those behind it.
  for (const UplinkEntry& uplink : ctx.db.uplinks) {
    if (MatchAreaMask(ctx, queue, uplink.areaMask, tag)) return &uplink;
  }
  return nullptr;
}

namespace {

// The date word as it can be written back and read again as the same one word: the date
// ends its line, so bytes that the reading trims there would go, and a date of nothing else
// would leave a three-word line that the next run drops with its request.
std::string WritableDate(std::string date) {
  for (char& c : date) {
    if (c == ' ' || c == '"') c = '?';  // a quoted word may hold them; they would split it
  }
  TrimTrailing(date);
  // The "?" keeps the line at four words. ParseQueueDate cannot read it, so ageing leaves the
  // request alone instead of losing it.
  return date.empty() ? std::string("?") : date;
}

// Reads one queue line's four words into entry; the reason it cannot, or nullptr.
const char* ParseQueueLine(std::string_view line, QueueEntry& entry) {
  std::string words[4];
  size_t pos = 0;
  for (std::string& word : words) {
    pos = NextWord(line, pos, word);
    if (word.empty()) return "fewer than four words";
  }
  if (!QueueableTag(words[2])) return "unfit tag";
  ParseAddress(words[0], entry.requester);
  ParseAddress(words[1], entry.uplink);
  entry.tag = std::move(words[2]);
  entry.date = WritableDate(words[3]);
  std::string mark;
  NextWord(line, pos, mark);
  entry.unsent = EqualNames(mark, kUnsentWord);
  return nullptr;
}

}  // namespace

void ReadQueue(const std::string& path, UplinkQueue& queue, RunContext& ctx) {
  int error = 0;
  std::FILE* file = OpenInput(ctx.log, path, "r", &error);
  if (file == nullptr) {
    // A queue that does not exist yet is an empty one. Any other failure is kept in readError,
    // which later stops WriteQueueTemporary from replacing a queue that was never read.
    if (error != ENOENT) queue.readError = error != 0 ? error : EIO;
    return;
  }
  // Cleared so that the errno looked at after the loop is not left over from earlier work; if it
  // is still 0 on a stream error, EIO stands in.
  errno = 0;
  LineReader reader(file);
  std::string line;
  int lineNumber = 0;
  while (reader.Next(line)) {
    ++lineNumber;
    TrimTrailing(line);
    if (IsBlankLine(line)) continue;
    QueueEntry entry;
    if (const char* reason = ParseQueueLine(line, entry)) {
      ctx.log.LogMessage(0, " * Queue line %d of %s skipped (%s)", lineNumber, path.c_str(),
                         reason);
      continue;
    }
    // Append does not set QueueChanged, so reading alone causes no rewrite, and it does not test
    // for duplicates, so repeated lines are kept.
    queue.Append(std::move(entry));
  }
  if (std::ferror(file) != 0) queue.readError = errno ? errno : EIO;
  std::fclose(file);
}

namespace {

// Writes the open entries; 0 or the errno value of the first failed write.
int WriteQueueLines(std::FILE* file, const UplinkQueue& queue) {
  for (const QueueEntry& entry : queue.entries) {
    if (entry.done || !QueueableTag(entry.tag)) continue;
    std::string line = Format("%s %s %s %s\n", AddressText(entry.requester).c_str(),
                              AddressText2(entry.uplink).c_str(), entry.tag.c_str(),
                              entry.date.c_str());
    if (entry.unsent) line.insert(line.size() - 1, std::string(" ") + kUnsentWord);
    if (int error = platform::WriteAll(file, line)) return error;
  }
  return 0;
}

}  // namespace

bool WriteQueueTemporary(const std::string& path, UplinkQueue& queue, RunContext& ctx,
                         std::optional<PendingRename>& rename) {
  // True with rename left empty means that there was nothing to write, so callers must test both.
  rename.reset();
  if (!queue.QueueChanged) return true;
  // After a failed read, entries may hold only part of the queue, and writing them would lose the
  // rest.
  if (queue.readError != 0) {
    ctx.log.LogMessage(0, "ERROR: read '%s' %s", path.c_str(),
                       platform::ErrorText(queue.readError).c_str());
    return false;
  }
  // A temporary beside the queue, renamed over it, so that the old queue survives any failure;
  // a linked queue is replaced through its link.
  const std::string target = platform::ReplacementTarget(path);
  const std::string temporary = target + ".tmp";
  int error = 0;
  std::FILE* file = platform::CreateReplacement(temporary, target, &error);
  if (file == nullptr) {
    ctx.log.LogMessage(0, "fail(create) %s", temporary.c_str());
    return false;
  }
  error = WriteQueueLines(file, queue);
  // The file is finished even after a failed write, but the earlier error is the one reported,
  // being nearer the cause.
  int finished = platform::FinishFile(file);
  if (error == 0) error = finished;
  if (error != 0) {
    ctx.log.LogMessage(0, "ERROR: write '%s' %s", temporary.c_str(),
                       platform::ErrorText(error).c_str());
    platform::RemovePath(temporary);
    return false;
  }
  // The old queue is still in place now; the caller has to carry out the rename, as WriteQueue
  // does.
  rename = PendingRename{temporary, target};
  return true;
}

bool WriteQueue(const std::string& path, UplinkQueue& queue, RunContext& ctx) {
  std::optional<PendingRename> rename;
  if (!WriteQueueTemporary(path, queue, ctx, rename)) return false;
  if (!rename) return true;
  int error = platform::ReplaceAtomic(rename->from, rename->to);
  if (error != 0) {
    ctx.log.LogMessage(0, "ERROR: rename '%s to %s' %s", rename->from.c_str(),
                       rename->to.c_str(), platform::ErrorText(error).c_str());
    // Without its rename the temporary is of no use, and the false result tells the caller that
    // the changes were not stored.
    platform::RemovePath(rename->from);
    return false;
  }
  return true;
}

namespace {

size_t QueueLimitOf(const AreaDatabase& db) {
  // A negative setting becomes 0, which OpenEntriesReach takes as reached; cast directly, -1 would
  // turn into a huge limit instead.
  return static_cast<size_t>(std::max<std::int32_t>(db.settings.QueueLimit, 0));
}

}  // namespace

bool QueueLimitReached(RunContext& ctx, UplinkQueue& queue, const NetAddress& requester) {
  const size_t limit = QueueLimitOf(ctx.db);
  if (!queue.OpenEntriesReach(requester, limit)) return false;
  // Only the log line depends on this test; the limit is reported to the caller either way.
  if (queue.FirstLimitNotice(requester)) {
    ctx.log.LogMessage(0, " * QueueLimit of %zu requests reached for %s: no more are queued",
                       limit, AddressText(requester).c_str());
  }
  return true;
}

bool AddQueueEntry(RunContext& ctx, UplinkQueue& queue, const NetAddress& requester,
                   const NetAddress& uplink, std::string_view tag) {
  // False covers an unfit tag, a request already held, open or closed, and a full quota alike.
  // Nothing is logged here; QueueLimitReached is the one that logs the limit.
  if (!QueueableTag(tag) || queue.Holds(requester, tag)) return false;
  // Every entry is a request netmail now and lines of "tolm.que" and of reports later.
  if (queue.OpenEntriesReach(requester, QueueLimitOf(ctx.db))) return false;
  QueueEntry entry;
  entry.requester = requester;
  entry.uplink = uplink;
  entry.tag = std::string(tag);
  entry.date = QueueDateText(ctx.clock.Now());
  queue.Append(std::move(entry));
  queue.QueueChanged = true;
  return true;
}

QueueEntry* FindOpenRequest(UplinkQueue& queue, std::string_view tag) {
  return queue.FindOpen(tag);
}

void CloseRequest(UplinkQueue& queue, QueueEntry& entry) {
  // The entry is only marked, because removing it would shift the positions that the indexes hold.
  entry.done = true;
  queue.QueueChanged = true;
}

const QueueEntry* NextQueueEntry(const UplinkQueue& queue, const QueueEntry* entry) {
  size_t next = 0;
  if (entry != nullptr) {
    size_t position = entry->position;
    // The stored position is used only when the entry there is this very object; otherwise it is
    // searched for by its address.
    if (position >= queue.entries.size() || &queue.entries[position] != entry) {
      // Appended to `entries` directly and not indexed yet: find it the slow way.
      for (position = 0; position < queue.entries.size(); ++position) {
        if (&queue.entries[position] == entry) break;
      }
    }
    // An entry that is not in the queue leaves position at the size, so next lies past the end and
    // the walk ends with null. Closed entries are returned too, so callers must check done.
    next = position + 1;
  }
  return next < queue.entries.size() ? &queue.entries[next] : nullptr;
}

QueueEntry* NextQueueEntry(UplinkQueue& queue, const QueueEntry* entry) {
  // Casting const away is allowed here because the queue came in as non-const; the const overload
  // does the walking for both.
  return const_cast<QueueEntry*>(NextQueueEntry(static_cast<const UplinkQueue&>(queue), entry));
}

}  // namespace tolm

// The password and replay guards and their state file: one record a line, words separated by
// blanks, times in local time:
//   wrong <address> <time>                         a wrong password
//   lock <address> <until> <count> <told day>      a lockout and the day it was last logged
//   msgid <sender> <time> <origin> <serial>        an accepted request's MSGID
#include "request/request_guard.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/format.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "mail/stored_message.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// Keeps two guards against abuse of requests: it locks out addresses that send too many wrong
// passwords, and it recognises an accepted MSGID when it comes again. Read fills addresses_ and
// accepted_ from the state file, the checks and recorders work on these in memory, and
// WriteTemporary or Write puts them back as text. Whatever makes the file out of date sets
// changed_, and without it nothing is written. Times are local wall-clock seconds made by
// LocalSeconds, and expired records are left out when the file is next written.
constexpr std::int64_t kDay = 86400;
// The longest record line: "msgid", a sender of four numbers of six characters, a time and
// two kept words whose every byte is written %XX. The written bound leaves room for them all.
constexpr size_t kMaxRecordLine = 5 + 1 + 27 + 1 + 19 + 2 * (1 + 3 * kMaxKeptMsgIdWord) + 1;
static_assert(kMaxStateText + kMaxRecordLine < static_cast<size_t>(kMaxStateFile),
              "the state writer's bound must stay below what its reader accepts");
// The count of a lockout stops here, so that its word always reads back.
constexpr std::int32_t kMaxLockCount = 999999;

// Rounds towards minus infinity where plain C++ division rounds towards zero: FloorDiv(-1, 86400)
// is -1, not 0. Without this a time before 1970 would fall on the wrong day and leave a negative
// time of day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Counts the days since 1970-01-01. The year is taken to begin in March, so that a leap day comes
// last, and is split into eras of 400 years with 146097 days each. 2000-03-01 gives era 5 with
// nothing left over, so 5 * 146097 - 719468 = 11017.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  // The days before the month, counted from March, come from (153 * month + 2) / 5: 0 for March,
  // 31 for April, 61 for May. January and February are months 10 and 11 of the year before, which
  // is why y was lowered above.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// For years of four digits this gives exactly the 19 characters that ParseTime insists on; the two
// must change together. LocalTime counts months from 0, hence the + 1.
std::string TimeText(std::int64_t seconds) {
  LocalTime t = LocalTimeOf(seconds);
  return Format("%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2d", t.year, t.month + 1, t.day, t.hour, t.minute,
                t.second);
}

std::string DayText(std::int64_t day) {
  LocalTime t = LocalTimeOf(day * kDay);
  return Format("%4.4d-%2.2d-%2.2d", t.year, t.month + 1, t.day);
}

// Reads count digits at text[pos..]; false when one is not a digit.
bool Digits(std::string_view text, size_t pos, size_t count, int& value) {
  // On false, value holds the digits read so far and must not be used. Callers ask for six digits
  // at most, which an int holds easily.
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD", the day number.
bool ParseDay(std::string_view text, std::int64_t& day) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) return false;
  // The day is not compared with the length of its month: 2023-02-31 is accepted and counts on
  // into March, as the 3rd.
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  day = DaysFromCivil(y, m, d);
  return true;
}

// "YYYY-MM-DDThh:mm:ss", the seconds.
bool ParseTime(std::string_view text, std::int64_t& seconds) {
  std::int64_t day = 0;
  int h = 0, mi = 0, s = 0;
  // The exact length is tested first, so that the fixed positions below exist. ParseDay checks the
  // two dashes of the date.
  if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':') return false;
  if (!ParseDay(text.substr(0, 10), day)) return false;
  if (!Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s)) {
    return false;
  }
  // Second 60 is let through and simply runs on: 23:59:60 becomes 00:00:00 of the next day.
  if (h > 23 || mi > 59 || s > 60) return false;
  seconds = day * kDay + h * 3600 + mi * 60 + s;
  return true;
}

// An address word exactly as AddressText writes it.
bool ParseAddressWord(std::string_view word, NetAddress& address) {
  // The result of ParseAddress is not asked for; writing the address out again and comparing
  // decides. A word that parses but would be written differently is refused too, so each address
  // has one spelling in the file.
  address = NullAddress;
  ParseAddress(word, address);
  return AddressText(address) == word;
}

// A MSGID word as one state word: blanks, control bytes, bytes above 126, '"' and '%' as %XX.
std::string EscapeWord(std::string_view word) {
  // A raw blank would make SplitWords cut the word in two, and a raw '%' would read back as the
  // start of an escape. A byte can grow to three, which kMaxRecordLine allows for.
  return PercentEscaped(
      word, [](unsigned char u) { return u <= 32 || u >= 127 || u == '%' || u == '"'; });
}

// The bound here is the one of ParseMsgId, not the one of Keepable, so that ParseLine can tell a
// damaged word from one that is only too long to be kept.
bool UnescapeWord(std::string_view word, std::string& out) {
  return PercentUnescaped(word, out) && !out.empty() && out.size() <= kMaxMsgIdWord;
}

// The words are views into line and last only as long as its text does. Runs of blanks and tabs
// give no empty words, so a blank line gives an empty vector.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == ' ' || line[pos] == '\t') {
      ++pos;
      continue;
    }
    size_t end = line.find_first_of(" \t", pos);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// A MSGID short enough to be kept in the state file.
bool Keepable(const MsgId& id) {
  return id.origin.size() <= kMaxKeptMsgIdWord && id.serial.size() <= kMaxKeptMsgIdWord;
}

// Moves pos behind the word, so that the next call goes on from there. At the end of value the
// word is empty, which ParseMsgId takes as missing.
std::string_view NextMsgIdWord(std::string_view value, size_t& pos) {
  pos = SkipBlanks(value, pos);
  size_t end = value.find(' ', pos);
  if (end == std::string_view::npos) end = value.size();
  std::string_view word = value.substr(pos, end - pos);
  pos = end;
  return word;
}

}  // namespace

std::string StateTimeText(std::int64_t seconds) { return TimeText(seconds); }

bool ParseStateTime(std::string_view text, std::int64_t& seconds) {
  return ParseTime(text, seconds);
}

// No time zone enters: the fields are counted as if each day had 86400 seconds. The result may be
// compared with other values made here, but not with the system's own clock seconds.
std::int64_t LocalSeconds(const LocalTime& t) {
  int month = std::clamp(t.month, 0, 11);
  return DaysFromCivil(t.year, month + 1, t.day) * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

// The inverse of LocalSeconds. For 0, z becomes 719468, which is era 4 and day 135080 of it; that
// is year 369 of the era, day 306 from March, so month 10, and the result is 1 January 1970 at
// 00:00:00.
LocalTime LocalTimeOf(std::int64_t seconds) {
  std::int64_t z = FloorDiv(seconds, kDay);
  std::int64_t rest = seconds - z * kDay;
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365. The last term matters only on the final
  // day of an era: for doe 146096 it gives 145999 / 365 = 399, where without it the year would
  // come out as 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  LocalTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.month = m - 1;
  // January and February belong to the March-based year that began in the calendar year before, so
  // they get one year more.
  t.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// Needs two words, origin and serial; anything behind them is ignored. A missing or overlong word
// gives nothing, so no shortened MSGID is ever compared.
std::optional<MsgId> ParseMsgId(std::string_view value) {
  size_t pos = 0;
  std::string_view origin = NextMsgIdWord(value, pos);
  std::string_view serial = NextMsgIdWord(value, pos);
  if (origin.empty() || serial.empty()) return std::nullopt;
  if (origin.size() > kMaxMsgIdWord || serial.size() > kMaxMsgIdWord) return std::nullopt;
  return MsgId{std::string(origin), std::string(serial)};
}

// A negative setting counts as 0, and 0 turns its guard off: no lockouts with tries_ 0, no memory
// of MSGIDs with replayDays_ 0.
RequestGuard::RequestGuard(std::int32_t passwordTries, std::int32_t replayDays)
    : tries_(std::max(passwordTries, 0)), replayDays_(std::max(replayDays, 0)) {}

void RequestGuard::Read(const std::string& path, const LocalTime& now, Log& log) {
  std::string bytes;
  int error = platform::ReadRegularFile(path, kMaxStateFile, bytes);
  // A state file that does not exist is no error: the guard starts empty and may create it later.
  if (error == ENOENT) return;
  if (error != 0) {
    // Written over, the file would lose every lockout it holds; it is kept and the run's
    // requests stay unmarked (the driver does not mark them when the write fails).
    readError = error;
    log.LogMessage(0, "ERROR: read '%s' %s", path.c_str(), platform::ErrorText(error).c_str());
    return;
  }
  Parse(bytes, path, now, log);
}

void RequestGuard::Parse(std::string_view text, const std::string& name, const LocalTime& now,
                         Log& log) {
  const std::int64_t n = LocalSeconds(now);
  int number = 0;
  ForEachLine(text, [&](std::string& line) {
    ++number;
    TrimTrailing(line);
    // ParseLine looks at the first word without asking whether there is one, so blank lines must
    // stop here. They still count in number, which keeps the logged line numbers true to the file.
    if (SplitWords(line).empty()) return;
    if (const char* reason = ParseLine(line, n)) {
      log.LogMessage(0, " * State line %d of %s skipped (%s)", number, name.c_str(), reason);
    }
  });
}

// Returns nullptr when the line was dealt with, otherwise the reason for the log. All words are
// checked before anything is stored, so a bad line leaves no half-filled state behind.
const char* RequestGuard::ParseLine(std::string_view line, std::int64_t now) {
  std::vector<std::string_view> w = SplitWords(line);
  NetAddress address;
  std::int64_t time = 0;
  if (w[0] == "wrong") {
    if (w.size() != 3) return "wrong number of words";
    if (!ParseAddressWord(w[1], address)) return "bad address";
    if (!ParseTime(w[2], time)) return "bad time";
    // Written under a clock that stood ahead, it counts for 24 hours from now, no longer; the
    // file is rewritten so, or every later run would take it as fresh again.
    if (time > now) {
      time = now;
      changed_ = true;
    }
    std::vector<std::int64_t>& wrong = addresses_[address].wrong;
    // Keeps the times ascending whatever the order of the lines. Equal times all stay, because
    // each stands for one wrong password.
    wrong.insert(std::upper_bound(wrong.begin(), wrong.end(), time), time);
    return nullptr;
  }
  if (w[0] == "lock") {
    if (w.size() != 5) return "wrong number of words";
    if (!ParseAddressWord(w[1], address)) return "bad address";
    if (!ParseTime(w[2], time)) return "bad time";
    int count = 0;
    // Six digits are as many as kMaxLockCount has, so a count written by Text always passes.
    if (w[3].size() > 6 || !Digits(w[3], 0, w[3].size(), count) || count < 1) {
      return "bad count";
    }
    // -1 means that this lockout has not been logged yet; Text writes it as "-".
    std::int64_t told = -1;
    if (w[4] != "-" && !ParseDay(w[4], told)) return "bad day";
    AddressState& state = addresses_[address];
    // A clock that was set ahead and put right must not lock a node out for months.
    if (time > now + kDay) {
      time = now + kDay;
      changed_ = true;
    }
    state.lockedUntil = time;
    state.lockCount = count;
    state.toldDay = told;
    return nullptr;
  }
  if (w[0] == "msgid") {
    if (w.size() != 5) return "wrong number of words";
    Accepted record;
    if (!ParseAddressWord(w[1], record.sender)) return "bad address";
    if (!ParseTime(w[2], record.time)) return "bad time";
    if (!UnescapeWord(w[3], record.id.origin) || !UnescapeWord(w[4], record.id.serial)) {
      return "bad MSGID";
    }
    if (!Keepable(record.id)) {
      // Written by an earlier version without the bound: left out now, and the file rewritten.
      ++dropped_;
      changed_ = true;
      return nullptr;
    }
    // Likewise remembered for ReplayDays from now at most.
    if (record.time > now) {
      record.time = now;
      changed_ = true;
    }
    // The index entry comes first: size() is the position the record is about to take, and the key
    // must be built before the record is moved away. Of two lines with the same key the later one
    // is found.
    acceptedIndex_[AcceptedKey(record.sender, record.id)] = accepted_.size();
    accepted_.push_back(std::move(record));
    return nullptr;
  }
  return "unknown record";
}

// Builds the whole file without changing the guard. Records past their time are left out silently;
// dropped receives only the number of those still in force that had to go for a bound.
std::string RequestGuard::Text(const LocalTime& now, size_t* dropped) const {
  const std::int64_t n = LocalSeconds(now);
  // Every record as its line; a lockout is never dropped, the others go oldest first when the
  // whole file would pass its bound.
  struct Record {
    std::int64_t time;
    std::string line;
    bool droppable;
  };
  std::vector<Record> records;
  for (const auto& [address, state] : addresses_) {
    const std::string shown = AddressText(address);
    for (std::int64_t time : state.wrong) {
      // A wrong password exactly 24 hours old no longer counts, the same limit as in
      // RecordWrongPassword.
      if (time <= n - kDay) continue;
      records.push_back(
          {time, Format("wrong %s %s\n", shown.c_str(), TimeText(time).c_str()), true});
    }
    if (state.lockedUntil > n) {
      std::string told = state.toldDay >= 0 ? DayText(state.toldDay) : std::string("-");
      records.push_back({state.lockedUntil,
                         Format("lock %s %s %d %s\n", shown.c_str(),
                                TimeText(state.lockedUntil).c_str(), state.lockCount, told.c_str()),
                         false});
    }
  }
  size_t left = 0;
  if (replayDays_ > 0) {
    const std::int64_t oldest = n - replayDays_ * kDay;
    // Newest first, so that a sender beyond its bound loses its oldest MSGIDs.
    std::vector<bool> kept(accepted_.size(), false);
    std::map<NetAddress, size_t, AddressLess> perSender;
    for (size_t i = accepted_.size(); i-- > 0;) {
      const Accepted& record = accepted_[i];
      if (record.time <= oldest) continue;
      size_t& count = perSender[record.sender];
      if (count >= kMaxAcceptedPerSender || !Keepable(record.id)) {
        ++left;
        continue;
      }
      ++count;
      kept[i] = true;
    }
    // A second pass in the original order, so that the file lists the MSGIDs as accepted_ holds
    // them and the next Read restores that order, on which the newest-first pass above depends.
    for (size_t i = 0; i < accepted_.size(); ++i) {
      if (!kept[i]) continue;
      const Accepted& record = accepted_[i];
      records.push_back({record.time,
                         Format("msgid %s %s %s %s\n", AddressText(record.sender).c_str(),
                                TimeText(record.time).c_str(), EscapeWord(record.id.origin).c_str(),
                                EscapeWord(record.id.serial).c_str()),
                         true});
    }
  }
  size_t total = 0;
  for (const Record& record : records) total += record.line.size();
  std::vector<bool> out(records.size(), true);
  if (total > kMaxStateText) {
    std::vector<size_t> byAge;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].droppable) byAge.push_back(i);
    }
    // Wrong passwords and MSGIDs compete by age alone. Records go one at a time until the rest
    // fits, and those of equal time go in the order they were listed.
    std::stable_sort(byAge.begin(), byAge.end(),
                     [&records](size_t a, size_t b) { return records[a].time < records[b].time; });
    for (size_t i = 0; i < byAge.size() && total > kMaxStateText; ++i) {
      total -= records[byAge[i]].line.size();
      out[byAge[i]] = false;
      ++left;
    }
  }
  std::string text;
  text.reserve(total);
  for (size_t i = 0; i < records.size(); ++i) {
    if (out[i]) text += records[i].line;
  }
  if (dropped != nullptr) *dropped = left;
  return text;
}

// Logs once at most in the life of the guard, however often the file is written.
void RequestGuard::TellDropped(const std::string& path, size_t count, Log& log) {
  if (count == 0 || toldDropped_) return;
  log.LogMessage(1, " * %s: %zu records dropped to keep the file within its bounds", path.c_str(),
                 count);
  toldDropped_ = true;
}

// Returns true with rename empty when there is nothing to write, and true with rename set when the
// temporary is ready and the caller still has to move it into place. False means that the state
// was not saved.
bool RequestGuard::WriteTemporary(const std::string& path, const LocalTime& now, Log& log,
                                  std::optional<PendingRename>& rename) {
  rename.reset();
  // Records can be refused without the file needing a change, as RememberAccepted does with an
  // overlong MSGID; they are reported here because no write follows.
  if (Active() && !changed_) TellDropped(path, dropped_, log);
  if (!Active() || !changed_) return true;
  if (readError != 0) return false;
  // As the queue: a temporary beside the file's target, synced, then renamed over it.
  const std::string target = platform::ReplacementTarget(path);
  const std::string temporary = target + ".tmp";
  size_t dropped = 0;
  const std::string text = Text(now, &dropped);
  bool created = false;
  const int error = platform::WriteReplacement(temporary, target, text, &created);
  if (!created) {
    log.LogMessage(0, "fail(create) %s", temporary.c_str());
    return false;
  }
  TellDropped(path, dropped_ + dropped, log);
  if (error != 0) {
    log.LogMessage(0, "ERROR: write '%s' %s", temporary.c_str(),
                   platform::ErrorText(error).c_str());
    return false;
  }
  rename = PendingRename{temporary, target};
  // Cleared before the rename has happened, so a rename that fails must set it again, as Write
  // does.
  changed_ = false;
  return true;
}

bool RequestGuard::Write(const std::string& path, const LocalTime& now, Log& log) {
  std::optional<PendingRename> rename;
  if (!WriteTemporary(path, now, log, rename)) return false;
  if (!rename) return true;
  int error = platform::ReplaceAtomic(rename->from, rename->to);
  if (error != 0) {
    log.LogMessage(0, "ERROR: rename '%s to %s' %s", rename->from.c_str(), rename->to.c_str(),
                   platform::ErrorText(error).c_str());
    platform::RemovePath(rename->from);
    // The state is still unsaved, so a later Write has to try again.
    changed_ = true;
    return false;
  }
  return true;
}

// The end itself is free: a lockout until 10:00:00 no longer holds at 10:00:00. With tries_ 0 even
// a lockout read from the file has no effect.
bool RequestGuard::Locked(const AddressState& state, std::int64_t now) const {
  return tries_ > 0 && state.lockedUntil > now;
}

// Logs a lockout once per address and local day. The day goes into the state file, so later runs
// on the same day stay quiet too; that is why telling alone sets changed_.
void RequestGuard::TellLockout(const NetAddress& address, AddressState& state, std::int64_t now,
                               Log& log) {
  const std::int64_t today = FloorDiv(now, kDay);
  if (state.toldDay == today) return;
  log.LogMessage(0, " * Requests from %s locked out until %s after %d wrong passwords",
                 AddressText(address).c_str(), DateStamp(LocalTimeOf(state.lockedUntil)).c_str(),
                 state.lockCount);
  state.toldDay = today;
  changed_ = true;
}

// Only asks, and does not lengthen the lockout, though it may log it. The lookup uses find, so
// asking about an unknown address leaves no empty entry.
std::optional<std::int64_t> RequestGuard::AnswerWaitsUntil(const NetAddress& address,
                                                           const LocalTime& now, Log& log) {
  auto found = addresses_.find(address);
  const std::int64_t n = LocalSeconds(now);
  if (found == addresses_.end() || !Locked(found->second, n)) return std::nullopt;
  TellLockout(address, found->second, n, log);
  return found->second.lockedUntil;
}

// True means that the request must not be answered. A wrong password is already counted here, so
// calling RecordWrongPassword as well for the same request would raise lockCount twice.
bool RequestGuard::RefuseLocked(const NetAddress& address, bool wrongPassword, const LocalTime& now,
                                Log& log) {
  auto found = addresses_.find(address);
  const std::int64_t n = LocalSeconds(now);
  if (found == addresses_.end() || !Locked(found->second, n)) return false;
  AddressState& state = found->second;
  if (wrongPassword) {
    // Guessing goes on: the lockout runs 24 hours from the last wrong password.
    state.lockedUntil = std::max(state.lockedUntil, n + kDay);
    state.lockCount = std::min(state.lockCount + 1, kMaxLockCount);
    changed_ = true;
  }
  TellLockout(address, state, n, log);
  log.LogMessage(1, " * Request from %s not answered: locked out until %s",
                 AddressText(address).c_str(), DateStamp(LocalTimeOf(state.lockedUntil)).c_str());
  return true;
}

// With tries_ 3, wrong passwords at 09:00, 12:00 and 08:00 the next day lock the address for 24
// hours from the third. Had the third come at 09:00, the first would have expired and only two
// would count.
void RequestGuard::RecordWrongPassword(const NetAddress& address, const LocalTime& now, Log& log) {
  if (tries_ == 0) return;
  const std::int64_t n = LocalSeconds(now);
  AddressState& state = addresses_[address];
  changed_ = true;
  if (Locked(state, n)) {
    state.lockedUntil = std::max(state.lockedUntil, n + kDay);
    state.lockCount = std::min(state.lockCount + 1, kMaxLockCount);
    return;
  }
  std::erase_if(state.wrong, [n](std::int64_t time) { return time <= n - kDay; });
  state.wrong.push_back(n);
  if (static_cast<std::int64_t>(state.wrong.size()) < tries_) return;
  state.lockedUntil = n + kDay;
  state.lockCount = static_cast<std::int32_t>(state.wrong.size());
  state.wrong.clear();  // the lockout itself is the record from now on
  // A new lockout is to be logged even if an earlier one of this address was already told today.
  state.toldDay = -1;
  TellLockout(address, state, n, log);
}

// The length before the origin keeps the two words apart: key forms "ab" and "c" end in "2:abc",
// but "a" and "bc" in "1:abc". Both words are compared in their NameKey form.
std::string RequestGuard::AcceptedKey(const NetAddress& sender, const MsgId& id) const {
  std::string origin = NameKey(id.origin);
  return Format("%s %zu:%s", AddressText(sender).c_str(), origin.size(), origin.c_str()) +
         NameKey(id.serial);
}

// Gives the time at which the same sender's MSGID was last accepted, or nothing when it is new or
// older than replayDays_. The age is tested here because expired records stay in accepted_ during
// the run.
std::optional<std::int64_t> RequestGuard::AcceptedAt(const NetAddress& sender, const MsgId& id,
                                                     const LocalTime& now) const {
  if (replayDays_ == 0) return std::nullopt;
  auto found = acceptedIndex_.find(AcceptedKey(sender, id));
  if (found == acceptedIndex_.end()) return std::nullopt;
  const Accepted& record = accepted_[found->second];
  if (record.time <= LocalSeconds(now) - replayDays_ * kDay) return std::nullopt;
  return record.time;
}

// Does not look for an earlier record of the same MSGID: the index moves on to the new one and the
// old stays in accepted_. The path ties the record to its request for KeepAcceptedOf.
void RequestGuard::RememberAccepted(const NetAddress& sender, const MsgId& id, const LocalTime& now,
                                    const std::string& path) {
  if (replayDays_ == 0) return;
  if (!Keepable(id)) {
    ++dropped_;
    return;
  }
  acceptedIndex_[AcceptedKey(sender, id)] = accepted_.size();
  accepted_.push_back(Accepted{sender, id, LocalSeconds(now), path});
  changed_ = true;
}

// Forgets the MSGIDs accepted in this run whose path is not listed; those read from the file have
// no path and stay. It must run before the state is written, or the forgotten ones would be saved.
void RequestGuard::KeepAcceptedOf(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> kept(paths.begin(), paths.end());
  std::erase_if(accepted_, [&kept](const Accepted& record) {
    return !record.path.empty() && kept.count(record.path) == 0;
  });
  // Erasing has shifted the positions, so the index is built anew. Going upwards lets the latest
  // record of a key win again.
  acceptedIndex_.clear();
  for (size_t i = 0; i < accepted_.size(); ++i) {
    acceptedIndex_[AcceptedKey(accepted_[i].sender, accepted_[i].id)] = i;
  }
}

}  // namespace tolm

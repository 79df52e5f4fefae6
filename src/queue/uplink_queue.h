// The uplink request queue ("tolm.que"), area masks and the search for the uplink that
// carries a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/run_context.h"

namespace tolm {

struct QueueEntry {
  NetAddress requester;
  NetAddress uplink;
  std::string tag;
  std::string date;
  bool done = false;
  // The request never went out: its uplink had no Node line. Written as a fifth word
  // ("unsent"), which readers of four words pass over, so that the uplink is asked once it
  // has a Node line.
  bool unsent = false;
  size_t position = 0;  // place in UplinkQueue::entries, kept by the queue
};

// The fifth word of a queue line whose request never went out.
inline constexpr char kUnsentWord[] = "unsent";

// The tags of the area-list files consulted in one run, read once per file and form.
class AreaListCache {
 public:
  struct ListFile {
    bool opened = false;
    bool notRegular = false;  // a FIFO or the like stands at the path: refused unread
    std::unordered_set<std::string> tags;  // folded with a..z turned into A..Z
  };

  // The file's tags under the given form ('!', '#' or '%'), read on first use.
  const ListFile& Get(char form, const std::string& path);

 private:
  std::unordered_map<std::string, ListFile> files_;  // key: form character + path
};

// The queue in memory from ReadQueue to WriteQueue. Entries are never removed during a run,
// and references to them stay valid while entries are added. Entries appended to `entries`
// directly are indexed on the next lookup.
class UplinkQueue {
 public:
  std::deque<QueueEntry> entries;
  bool QueueChanged = false;
  // The errno value when the queue file was there but could not be read whole; WriteQueue
  // then keeps it rather than replace it with what this run knows.
  int readError = 0;
  AreaListCache areaLists;

  // The first open entry whose tag equals tag without regard to case, or nullptr.
  QueueEntry* FindOpen(std::string_view tag);
  // True when an entry (done or not) has the tag, without regard to case, and the requester.
  bool Holds(const NetAddress& requester, std::string_view tag);
  // True when an open entry has the tag, without regard to case, at the uplink.
  bool OpenAt(const NetAddress& uplink, std::string_view tag);
  // Appends an entry, keeping its position and the indexes.
  QueueEntry& Append(QueueEntry entry);
  // True when the requester has at least limit entries that are not done (counting stops
  // there, so a long queue costs no more than the limit).
  bool OpenEntriesReach(const NetAddress& requester, size_t limit);
  // True the first time it is asked for the requester in this queue's life: the queue limit
  // is logged once per node and run.
  bool FirstLimitNotice(const NetAddress& requester) {
    return limitNoticed_.insert(AddressOrderKey(requester)).second;
  }

 private:
  void CatchUp();

  size_t indexed_ = 0;
  std::unordered_map<std::uint64_t, std::vector<size_t>> byRequester_;  // positions
  std::unordered_set<std::uint64_t> limitNoticed_;
  std::unordered_set<std::string> requests_;  // requester key + folded tag
  std::unordered_map<std::string, std::vector<size_t>> byTag_;  // folded tag -> positions
};

// The longest tag, in bytes, that is queued, asked of an uplink or created: the tosser's word
// size. A longer one would be broken into two lines on its way to the uplink.
constexpr size_t kMaxTagLength = 63;

// True when a tag from outside may be looked up and shown in result lines: not empty, and no
// blank, tab, control byte (0..31, 127) or double quote.
bool WellFormedTag(std::string_view tag);

// True when a tag may be named in a file that a command shell, a DOS or OS/2 command processor
// or a file system reads ("rescan.cmd", the configurations, another robot's mail): not empty,
// printable ASCII (33..126) only, and none of ;$`|&<>()'"\*?%[]{}~.
bool ShellSafeTag(std::string_view tag);

// True when a tag from outside may enter the queue and the request log: ShellSafeTag and at
// most kMaxTagLength bytes.
bool QueueableTag(std::string_view tag);

// True when an unknown tag may be asked of an uplink: QueueableTag (so no pattern character
// and no '%' or '&'), and not beginning with a sign that the uplink's robot reads as a command
// ('+', '-', '#').
bool RequestableTag(std::string_view tag);

// The date text "%d-%b-%y@%H:%M:%S" of a local time, with English month names.
std::string QueueDateText(const LocalTime& time);

// The local time of a queue date text "%d-%b-%y@%H:%M:%S"; the two-digit year is the latest
// year up to now's (plus yearsAhead) that ends in those digits. std::nullopt when the text has
// another form.
std::optional<LocalTime> ParseQueueDate(std::string_view text, const LocalTime& now,
                                        int yearsAhead = 0);

// Seconds from earlier to later by the calendar and the time of day (negative when later lies
// before earlier).
long long SecondsBetween(const LocalTime& earlier, const LocalTime& later);

// How long an entry dated date has waited at now, in seconds (negative for a date ahead of
// now); its two-digit year may lie one year ahead of now's, for a clock that was set back.
// Nothing when the date cannot be read.
std::optional<long long> QueueSecondsWaited(std::string_view date, const LocalTime& now);

// The whole days in a time waited, 0 for none or a negative one.
int WaitedDays(long long seconds);

// True when mask admits tag: "*" every tag; '!', '#' or '%' first names an area-list file of
// that form; otherwise a prefix compared without regard to case.
bool MatchAreaMask(RunContext& ctx, UplinkQueue& queue, std::string_view mask,
                   std::string_view tag);

// True when the area-list file at path (form '!', '#' or '%') names tag; logs
// " * Uplink of %s found in %s" on a match and prints "fail open %s\n" when it cannot be read.
bool AreaFileHasTag(RunContext& ctx, UplinkQueue& queue, std::string_view tag, char form,
                    const std::string& path);

// MatchAreaMask without a word: no log line for a match, no console line for a list file that
// cannot be read (which admits nothing). For lists that test many tags.
bool AreaMaskAdmits(UplinkQueue& queue, std::string_view mask, std::string_view tag);

// One line of an area-list file: the tag that its form names and the text behind it.
struct AreaListItem {
  std::string tag;
  std::string description;  // the rest of the line behind the tag's word ("%": behind "=")
};

// The items of the area-list file at path under form ('!', '#' or '%'), in file order,
// comments and blank lines left out; false when the file cannot be read.
bool ReadAreaListItems(const std::string& path, char form, std::vector<AreaListItem>& items);

// The first uplink in configuration order whose mask admits tag, or nullptr.
const UplinkEntry* FindUplink(RunContext& ctx, UplinkQueue& queue, std::string_view tag);

// Reads the queue file; a missing or unreadable file gives an empty queue (an unreadable one
// sets readError). Blank lines and lines of fewer than four words or with an unfit tag are
// skipped, the latter with a level-0 log line.
void ReadQueue(const std::string& path, UplinkQueue& queue, RunContext& ctx);

// Rewrites the queue file through a temporary when it changed, keeping its permissions; false
// when that failed or the file could not be read at the start (the old file then stays and
// the failure is logged).
bool WriteQueue(const std::string& path, UplinkQueue& queue, RunContext& ctx);

// True when the requester's open entries have reached QueueLimit, so that no further request
// of it is queued; logged at level 0 the first time in a run for that requester.
bool QueueLimitReached(RunContext& ctx, UplinkQueue& queue, const NetAddress& requester);

// WriteQueue up to the last step: the temporary is written and synced, and rename is set to
// the replace still to make (left empty when the queue did not change). False as WriteQueue.
bool WriteQueueTemporary(const std::string& path, UplinkQueue& queue, RunContext& ctx,
                         std::optional<PendingRename>& rename);

// Queues a request stamped with the clock's time; false (refused) when an entry for the same
// tag and requester exists, done or not, when the tag is not QueueableTag, or when the
// requester's open entries have reached QueueLimit.
bool AddQueueEntry(RunContext& ctx, UplinkQueue& queue, const NetAddress& requester,
                   const NetAddress& uplink, std::string_view tag);

// The first entry in queue order with the tag (without regard to case) that is not done.
QueueEntry* FindOpenRequest(UplinkQueue& queue, std::string_view tag);

// Marks the entry done; the next WriteQueue leaves it out.
void CloseRequest(UplinkQueue& queue, QueueEntry& entry);

// The entry behind entry, the first one for nullptr; nullptr at the end.
const QueueEntry* NextQueueEntry(const UplinkQueue& queue, const QueueEntry* entry);
QueueEntry* NextQueueEntry(UplinkQueue& queue, const QueueEntry* entry);

}  // namespace tolm

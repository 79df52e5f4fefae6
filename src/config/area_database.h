// The in-memory picture of one run: areas with their links, nodes, the robot's own identity,
// the settings of the main configuration and the run registers.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "base/net_address.h"
#include "base/text.h"

namespace tolm {

// A sorted address list: ascending CompareAddress, duplicates kept, equal addresses in
// insertion order.
using LinkList = std::vector<NetAddress>;

enum class LinkState { Linked, Passive, Unlinked };

// AreaEntry::state bits.
constexpr std::uint32_t kPassthru = 1u << 0;
constexpr std::uint32_t kInSquish = 1u << 1;
constexpr std::uint32_t kSquishChanged = 1u << 4;
constexpr std::uint32_t kConfigChanged = 1u << 5;
// The area's tosser line stands in an AreasBBS file, which is read but never rewritten.
constexpr std::uint32_t kInAreasBbs = 1u << 6;

constexpr int kNoArea = -1;

struct AreaEntry {
  std::string tag;
  GroupSet group = 0;
  GroupSet flags = 0;
  std::string description;
  std::optional<std::string> squishPath;
  std::optional<std::string> squishOptions;
  std::string squishComment;  // the comment (from ';' on) of its tosser line, if any
  int squishFile = -1;        // index into AreaDatabase::squishFiles of its first tosser line
  std::uint32_t state = 0;
  NetAddress feedAddress = NullAddress;
  std::int32_t foreignLinkCount = 0;
  LinkList activeLinks;
  LinkList passiveLinks;
  int nextInOrder = kNoArea;  // index into the area table
};

struct NodeEntry {
  NetAddress address;
  std::string password;
  GroupSet groups = 0;
  GroupSet flags = 0;
  std::optional<std::string> sysopName;  // at most 35 characters
  int configLine = 0;  // the line of the main configuration that defines it; 0 none
  // The password as the file holds it, once a request has changed password: the line is
  // rewritten with the new one.
  std::optional<std::string> filePassword = std::nullopt;
};

struct AliasEntry {
  std::string name;
};

struct IgnoreEntry {
  std::string name;
};

struct UplinkEntry {
  std::string areaMask;
  NetAddress address;
  std::optional<std::string> robotName = std::nullopt;  // To name of requests to it (third word)
};

struct TagItem {
  std::string text;  // cut at its first blank
  std::int32_t value = 0;
};
using TagList = std::vector<TagItem>;

struct AutoCreateRule {
  NetAddress uplink;
  GroupSet group = 0;
  std::string areaMask;
  std::string squishOptions;
  std::string basePath;
  std::string naming;
  LinkList autoLinks;
  LinkList notifyNodes;
  TagList announceAreas;
};

// An entry of the UplinkRequests and NotifyNode registers.
struct AddressTags {
  NetAddress address;
  TagList tags;
};

// An entry of the AnnounceArea register.
struct NamedTags {
  std::string name;
  TagList tags;
};

struct CreatedArea {
  std::string tag;
  NetAddress uplink;
};
using CreatedAreaList = std::vector<CreatedArea>;

// A file of the tosser configuration: the file itself or one that an Include line names.
struct SquishFile {
  std::string path;        // as the tosser configuration (or the Include line) gives it
  std::uint64_t id = 0;    // platform::FileIdentity, 0 when unknown
  std::vector<int> areas;  // table indexes of the areas with a line in it (repeats possible)
};

struct PendingAreaEntry {
  std::string tag;
  size_t rule = 0;  // index into AreaDatabase::autoCreateRules
};

// The sysop's address and name, for the notices the robot sends the sysop.
struct SysopContact {
  NetAddress address;
  std::string name;
};

// The name the robot at a node answers to (NodeRobot).
struct NodeRobotName {
  NetAddress address;
  std::string name;
};

// A node that may send requests for another through %FROM.
struct RemoteMaintainer {
  NetAddress sender;
  std::optional<NetAddress> target;  // none: every configured node
};

// A keyword's value that the reader refused, keeping the built-in default in its place.
struct RefusedValue {
  int line = 0;              // its line in the main configuration
  std::string keyword;       // as the table names it
  std::string value;         // the word given, empty for none
  std::int32_t used = 0;     // the default used instead
};

// The values of the main configuration's plain keywords, under the keywords' own names.
struct Settings {
  std::optional<std::string> NetMail;
  std::optional<std::string> NetFile;
  std::optional<std::string> SquishCfg;
  std::string Rescan;
  std::string LogFile = "tolm.log";
  bool KeepFailed = false;
  bool SortByGroup = false;
  std::int32_t MaxMsgLine = 80;
  std::int32_t MsgLineIndent = 40;
  std::int32_t MaxMsgPart = 11500;
  std::int32_t QueueDays = 0;  // queue entries older than this many days move on; 0 = never
  std::string Origin;
  bool UseMSGID = false;
  // Mail, held answers and marks are synced to the disk in order before each step that claims
  // them done (DurableMail No turns it off, for speed at the risk of a power cut).
  bool DurableMail = true;
  bool ReplyKludge = false;  // answers to a request with a MSGID carry a REPLY kludge
  bool UplinkDescriptions = false;  // created areas take their uplink list's description
  bool Patterns = false;
  std::int32_t PatternLimit = 50;
  bool ForceINTL = false;
  bool UseFullAddr = false;
  bool QuoteOriginal = false;
  bool SortSquish = false;
  std::string RequestLog = "tolm-req.log";
  std::string UplinkLog = "tolm-upl.log";
  std::optional<std::string> Test;
  std::string UplinkRobot;  // the To name of requests to uplinks without one of their own
  std::vector<NodeRobotName> NodeRobot;  // robot names of single nodes, in file order
  std::int32_t PasswordTries = 0;  // wrong passwords in 24 hours that lock an address out; 0 off
  std::int32_t ReplayDays = 0;     // days an accepted request's MSGID is remembered; 0 off
  // Bounds on the work that outside mail can make, whatever a node sends.
  std::int32_t RequestLines = 1000;  // command lines of one request carried out
  std::int32_t CreateLimit = 100;    // areas put on the pending list in one run
  std::int32_t QueueLimit = 200;     // open queue entries of one requester
  std::int32_t NodeRequests = 20;    // requests of one node carried out in one run
  // Who may act for whom through %FROM; empty: %FROM is ignored as before.
  std::vector<RemoteMaintainer> RemoteMaintenance;
  // %AVAIL answered, listing at most this many areas; 0: %AVAIL is ignored as before.
  std::int32_t AvailCommand = 0;
  // Where the summary of a run's refused requests goes; unset: no summary.
  std::optional<SysopContact> RefusalNotice;
  // Log lines stamped with the time in this form (empty: the default form); unset: unstamped.
  std::optional<std::string> LogStamp;
  // Rescans carried out by the robot instead of "rescan.cmd": off unless switched on.
  bool RescanByRobot = false;
  std::int32_t RescanDefault = 100;  // messages of a rescan that asks for no count
  std::int32_t RescanCap = 100;      // messages of any one rescan at most
  // Values refused for want of a count above 0, in file order: CHECK and the run name them.
  std::vector<RefusedValue> refusedValues;
  // What the robot's rescans send one node in one run at most (RescanBudget).
  std::int32_t RescanBudgetMessages = 1000;
  std::int32_t RescanBudgetKilobytes = 16384;
  GroupSet AreaFlags = 0;
  GroupSet NodeFlags = 0;
  GroupSet NodeGroups = 0;
  // Request commands beyond the classic set, each off unless its keyword is given.
  bool AnswerUnknown = false;   // a "%" line of no known command gets a receipt line
  bool PasswordChange = false;  // "%PWD new" changes the node's password
  bool InfoReport = false;      // "%INFO" sends the node its own settings
  // Tags and tag patterns of the areas that no request may unlink or passivate.
  std::vector<std::string> Mandatory;
  std::optional<std::string> RulesPath;  // the folder of the areas' rules files
  std::int32_t RulesLimit = 100;    // rules files sent to one node in one run
  std::int32_t RulesKBytes = 4096;  // kilobytes of rules sent (or held) for one node in one run
};

// Link-list operations; every list they take is kept sorted by InsertLink.
// The first entry of the sorted list equal to address, or nullptr. Inline, with the search
// key made once: the reports and group commands look a node up in area after area.
inline const NetAddress* FindLink(const NetAddress& address, const LinkList& list) {
  const std::uint64_t key = AddressOrderKey(address);
  const NetAddress* first = list.data();
  size_t count = list.size();
  while (count > 0) {
    const size_t half = count / 2;
    if (AddressOrderKey(first[half]) < key) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first != list.data() + list.size() && *first == address ? first : nullptr;
}
// InsertLink for an address that sorts before the last entry of the list.
void InsertLinkInside(const NetAddress& address, LinkList& list);
// Sorted insert behind every entry that is not greater than address. Inline: the readers append
// nearly every one of a hub's million links in ascending order, at the end.
inline void InsertLink(const NetAddress& address, LinkList& list) {
  // CompareAddress(address, last) >= 0, decided at the first unequal part: two or three
  // comparisons where the branch-free order key takes some forty instructions for both.
  auto notBefore = [](const NetAddress& a, const NetAddress& b) {
    if (a.zone != b.zone) return a.zone > b.zone;
    if (a.net != b.net) return a.net > b.net;
    if (a.node != b.node) return a.node > b.node;
    return a.point >= b.point;
  };
  if (list.empty() || notBefore(address, list.back())) {
    list.push_back(address);
    return;
  }
  InsertLinkInside(address, list);
}
// InsertLink unless the list holds the address already; false then. Inline, for the readers:
// the usual link sorts behind the last one and differs from it in one 64-bit comparison.
inline bool InsertLinkOnce(const NetAddress& address, LinkList& list) {
  if (!list.empty()) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    static_assert(sizeof(NetAddress) == sizeof a);
    std::memcpy(&a, &address, sizeof a);
    std::memcpy(&b, &list.back(), sizeof b);
    if (a == b) return false;
    if (CompareAddress(address, list.back()) < 0) {
      if (FindLink(address, list) != nullptr) return false;
      InsertLinkInside(address, list);
      return true;
    }
  }
  list.push_back(address);
  return true;
}
// Removes the first equal entry; true when one was removed.
bool RemoveLink(const NetAddress& address, LinkList& list);

// Asks the memory for the link list that a lookup will search soon (a hint, no effect on any
// result): the points a binary search probes first, down to the eighths. Always inlined and
// without a loop: the compiler takes a prefetch for no effect and would drop a call or a loop
// that does nothing else.
__attribute__((always_inline)) inline void PrefetchLinks(const LinkList& list) {
  const size_t size = list.size();
  if (size == 0) return;
  const NetAddress* links = list.data();
  __builtin_prefetch(links + size / 2);
  __builtin_prefetch(links + size / 4);
  __builtin_prefetch(links + size * 3 / 4);
  __builtin_prefetch(links + size / 8);
  __builtin_prefetch(links + size * 3 / 8);
  __builtin_prefetch(links + size * 5 / 8);
  __builtin_prefetch(links + size * 7 / 8);
}

// Both link lists of an area: a walk over all areas that looks a node up in each would
// otherwise wait for memory at every area, as the lists lie scattered over the heap.
__attribute__((always_inline)) inline void PrefetchLinks(const AreaEntry& area) {
  PrefetchLinks(area.activeLinks);
  PrefetchLinks(area.passiveLinks);
}

// Appends a copy of text cut at its first blank.
void AppendTag(TagList& list, std::string_view text, std::int32_t value);
// Appends {tag cut at its first blank, the rule's uplink}.
void AppendCreatedArea(CreatedAreaList& list, std::string_view tag, const AutoCreateRule& rule);

class AreaDatabase {
 public:
  Settings settings;

  NetAddress MainAddress = NullAddress;
  NetAddress SenderAddress = NullAddress;
  int LongestTag = 0;
  std::optional<std::string> BadAreaPath;
  // The BadArea line's last base option is "-$": the path names a Squish base, not a directory.
  bool BadAreaSquish = false;

  // The area table: sorted by tag after BuildAreaTable and never resized afterwards.
  std::vector<AreaEntry> areas;
  int firstInOrder = kNoArea;

  std::vector<NodeEntry> nodes;
  std::vector<AliasEntry> aliases;
  std::vector<IgnoreEntry> ignores;
  std::vector<UplinkEntry> uplinks;
  std::vector<AutoCreateRule> autoCreateRules;
  LinkList ownAddresses;  // file order

  // Areas that only the tosser configuration carries, as read in this run: their tags (by
  // NameKey) and their message base paths. No new area may take such a tag or path.
  std::unordered_set<std::string> squishOnlyTags;
  std::vector<std::string> squishOnlyPaths;
  // The files of the tosser configuration as read in this run: [0] the file itself, then the
  // included files in the order first read.
  std::vector<SquishFile> squishFiles;
  // The tosser's outbound directory (its Outbound line, the last one read), where rescans go.
  std::optional<std::string> squishOutbound;
  // The tosser's packet passwords (its Password lines), for the packets rescans send.
  std::vector<std::pair<NetAddress, std::string>> squishPasswords;

  // Run registers.
  TagList SyncNewAreas;
  std::vector<AddressTags> UplinkRequests;
  // Per uplink, the tags asked of it for a node's queue entry: each goes into the request log
  // once its request netmail was written.
  std::vector<AddressTags> RequestLogTags;
  std::vector<AddressTags> NotifyNode;
  std::vector<NamedTags> AnnounceArea;
  std::vector<PendingAreaEntry> PendingArea;

  int areaCount() const { return static_cast<int>(areas.size()); }

  // Adds an area read from the main configuration (before BuildAreaTable).
  void AddArea(AreaEntry area);
  // Adds a node in file order (nodes pushed straight into `nodes` are found as well).
  void AddNode(NodeEntry node);
  // Appends an own address; the first one becomes MainAddress and SenderAddress.
  void AddOwnAddress(const NetAddress& address);

  // Sorts the areas by tag (CompareNames, equal tags in file order) and builds the iteration
  // chain: table order, or with SortByGroup groups A to Z (other group bits left out).
  void BuildAreaTable();

  // Binary search of the sorted table; the whole tag must match without regard to case.
  AreaEntry* FindArea(std::string_view tag);
  const AreaEntry* FindArea(std::string_view tag) const;
  // nullptr gives the first area in iteration order; nullptr after the last. Inline: every
  // walk over a hub's areas takes this step.
  const AreaEntry* NextArea(const AreaEntry* area) const {
    const int next = area == nullptr ? firstInOrder : area->nextInOrder;
    return next == kNoArea ? nullptr : &areas[static_cast<size_t>(next)];
  }
  AreaEntry* NextArea(const AreaEntry* area) {
    return const_cast<AreaEntry*>(static_cast<const AreaDatabase*>(this)->NextArea(area));
  }

  // The first node in file order whose address is equal in all four parts (through an index).
  const NodeEntry* FindNode(const NetAddress& address) const;
  // nullptr gives the first node; nullptr after the last.
  const NodeEntry* NextNode(const NodeEntry* node) const;

  // The first alias, in file order, whose whole name equals name without regard to case.
  const AliasEntry* FindAlias(std::string_view name) const;
  // The first ignore entry, in file order, whose whole name equals name without regard to case.
  const IgnoreEntry* FindIgnore(std::string_view name) const;
  // The first own address equal to address, or nullptr.
  const NetAddress* FindOwnAddress(const NetAddress& address) const;
  // The first own address of the address's zone, else MainAddress.
  NetAddress OwnAddressForZone(const NetAddress& address) const;
  // The own address that mail to destination goes out from when it answers no request: the
  // first of the same zone and net, else the first of the same zone, else MainAddress.
  NetAddress BestOwnAddress(const NetAddress& destination) const;

  // Entries of the list that differ from MainAddress.
  int CountForeignLinks(const LinkList& list) const;
  // The first entry that is no own address; NullAddress when there is none.
  NetAddress FirstForeignLink(const LinkList& list) const;

  // The node's state on an area: Linked (active), Passive, or Unlinked.
  static LinkState GetLinkState(const AreaEntry& area, const NetAddress& node);
  // True when the area's group and the node's groups share a bit.
  static bool HasGroupAccess(const AreaEntry& area, const NodeEntry& node) {
    return (area.group & node.groups) != 0;
  }

  // Registers the address with an empty tag list unless it is registered already.
  void AddNotifyNode(const NetAddress& address);
  // Appends the tag (value 0) to a registered address's tags; nothing for an unknown address.
  void AddNotifyNodeTag(const NetAddress& address, std::string_view tag);
  // Registers the name with an empty tag list unless it is registered (without regard to case).
  void AddAnnounceArea(std::string_view name);
  // Appends the tag (value 0) to a registered name's tags; nothing for an unknown name.
  void AddAnnounceAreaTag(std::string_view name, std::string_view tag);
  // True when PendingArea holds the tag (without regard to case), through an index that
  // catches up with entries added since the last call.
  bool HasPendingArea(std::string_view tag) const;

  // The table indexes, ascending, of the areas whose active or passive links held the address
  // at some time since the index was made: every area that links it now, and perhaps some that
  // no longer do, which a caller tells apart with GetLinkState. Made on first use from every
  // area's links, so that a report on one node need not search the links of every area.
  std::vector<int> AreasLinking(const NetAddress& node) const;
  // The areas of AreasLinking that the iteration chain holds, in iteration order.
  std::vector<AreaEntry*> AreasLinkingInOrder(const NetAddress& node);
  // Keeps AreasLinking true after the address was added to a link list of the area; every
  // change of a table area's links after reading goes through here.
  void NoteLink(const AreaEntry& area, const NetAddress& node);
  // Frees the AreasLinking index (made anew on the next use), so that its memory is not held
  // while the configuration files are rewritten.
  void ForgetLinkIndex();
  // The number of areas in iteration order whose group lies in groups.
  int CountInGroups(GroupSet groups) const;
  // The place of an area in iteration order; -1 for an area outside the chain.
  int OrderOf(const AreaEntry& area) const;

  // The To name of requests to the robot at address (an uplink, or a node sent forced
  // creates): the name of its first Uplink line that gives one, else of its first NodeRobot
  // line, else UplinkRobot; empty (the robot's default name) without any of them.
  std::string UplinkRobotName(const NetAddress& address) const;

  // Appends {tag, value} to the address's UplinkRequests entry, made at the end when new.
  void AddUplinkRequest(const NetAddress& address, std::string_view tag, std::int32_t value);
  // Appends the tag to the address's RequestLogTags entry, made at the end when new.
  void AddRequestLogTag(const NetAddress& address, std::string_view tag);

 private:
  // Address key -> first node with that address; extended lazily over nodes added since.
  mutable std::unordered_map<std::uint64_t, size_t> nodeIndex_;
  mutable size_t indexedNodes_ = 0;
  // NameKey of every PendingArea tag; extended lazily like nodeIndex_.
  mutable std::unordered_set<std::string> pendingIndex_;
  mutable size_t indexedPending_ = 0;
  // AreasLinking, made on first use: each linked address gets a slot in an open-addressing
  // table (a hub has a few thousand of them, against a million links to look up); the areas
  // of slot s are linkAreas_[linkStart_[s] .. linkStart_[s + 1]).
  struct LinkSlot {
    std::uint64_t key = 0;
    std::uint32_t id = kNoSlot;
  };
  static constexpr std::uint32_t kNoSlot = 0xffffffffu;
  std::uint32_t LinkSlotOf(std::uint64_t key) const;
  void MakeLinkIndex() const;
  std::uint32_t AddLinkSlot(std::uint64_t key) const;
  mutable std::vector<LinkSlot> linkSlots_;
  mutable std::uint32_t linkSlotCount_ = 0;
  mutable std::vector<std::uint32_t> linkStart_;
  mutable std::vector<int> linkAreas_;
  // Areas linked since the index was made, per address: kept apart, since growing the lists of
  // the index itself would double their memory.
  std::unordered_map<std::uint64_t, std::vector<int>> linkAdditions_;
  mutable bool linkIndexMade_ = false;
  // Iteration positions and per-group counts of the chain, made on first use (the chain never
  // changes after BuildAreaTable).
  mutable std::vector<int> orderOf_;
  // True when the chain holds every area in table order (no SortByGroup), so that ascending
  // table indexes are in iteration order.
  mutable bool chainInTableOrder_ = false;
  // FindArea after BuildAreaTable, made on first use (a hub's files and requests look up tens
  // of thousands of tags): an open-addressing table of {hash of the folded tag, index + 1}, one
  // slot for each distinct name, holding the index that the search of the sorted table gives.
  void MakeTagIndex() const;
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> tagSlots_;
  bool tableBuilt_ = false;
  mutable std::vector<std::pair<GroupSet, int>> chainGroupCounts_;  // group -> areas
  void MakeChainIndex() const;
};

// The areas in iteration order, with the tag and description of an area some steps ahead
// already asked of the memory, and its links too for a walk that reads them (see
// PrefetchLinks): for the reports, which look at every area.
class AreaWalk {
  using Database = const AreaDatabase;
  using Entry = const AreaEntry;

 public:
  explicit AreaWalk(Database& db, bool readsLinks = true)
      : db_(db), readsLinks_(readsLinks), area_(db.NextArea(nullptr)), ahead_(area_) {
    for (int i = 0; i < kAhead && ahead_ != nullptr; ++i) Advance();
  }
  // The current area; nullptr behind the last.
  Entry* area() const { return area_; }
  void Next() {
    area_ = db_.NextArea(area_);
    if (ahead_ != nullptr) Advance();
  }

 private:
  static constexpr int kAhead = 8;
  void Advance() {
    if (readsLinks_) PrefetchLinks(*ahead_);
    __builtin_prefetch(ahead_->tag.data());
    __builtin_prefetch(ahead_->description.data());
    ahead_ = db_.NextArea(ahead_);
  }

  Database& db_;
  const bool readsLinks_;
  Entry* area_;
  Entry* ahead_;
};

}  // namespace tolm

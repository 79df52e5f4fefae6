// Area auto-creation: which tags may become areas, the rules that admit them, the BadArea scan
// of one message, the pending list, and the creation while both configurations are rewritten.
#include "request/auto_create.h"

#include <algorithm>
#include <unordered_map>

#include "base/format.h"
#include "base/text.h"
#include "config/config_writer.h"
#include "links/notices.h"
#include "mail/stored_message.h"
#include "platform/fs.h"
#include "request/base_names.h"
#include "request/list_descriptions.h"

namespace tolm {
namespace {

// The tosser keeps a word of a line in 63 bytes: a longer base path would be cut there (the
// pending list takes no longer tag).
constexpr size_t kMaxTosserWord = 63;

bool IsControl(unsigned char byte) { return byte < 32 || byte == 127; }

// Blanks and control bytes at the end of an "AREA:" line are the line's end, not the tag's.
void TrimTagEnd(std::string& tag) {
  while (!tag.empty() && (tag.back() == ' ' || IsControl(static_cast<unsigned char>(tag.back())))) {
    tag.pop_back();
  }
}

// What the text of a BadArea message gives: the tag of its "AREA:" line, when the first line
// that is no kludge is one, and the origin's point from FMPT.
struct AreaLine {
  bool found = false;
  std::string tag;
};

// The origin of an INTL kludge ("INTL <destination> <origin>"), which the tosser writes from
// the same address as the header: its zone is believed only for the header's own net/node.
void ReadIntlOrigin(std::string_view value, NetAddress& origin) {
  size_t start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  size_t blank = value.find(' ', start);
  if (blank == std::string_view::npos) return;
  NetAddress intl = NullAddress;
  ParseAddress(value.substr(blank + 1), intl);
  if (intl.zone > 0 && intl.net == origin.net && intl.node == origin.node) origin.zone = intl.zone;
}

void ReadKludge(RunContext& ctx, std::string_view text, NetAddress& origin) {
  if (StartsWithName(text, "MSGID:")) {
    // Only logged: the origin stays that of the header, whatever the MSGID claims.
    NetAddress id = origin;
    if (ParseAddress(text.substr(6), id) != 0) {
      ctx.log.LogMessage(1, "fido: MSGID:  %s", AddressText(id).c_str());
    }
  } else if (text.substr(0, 5) == "INTL ") {
    ReadIntlOrigin(text.substr(5), origin);
  } else if (text.substr(0, 4) == "FMPT") {
    origin.point =
        static_cast<std::int16_t>(ReadNumber(text.substr(std::min<size_t>(5, text.size()))));
  }
}

// The first line that is no kludge: an "AREA:" line gives the tag.
AreaLine AreaOfLine(std::string_view line) {
  AreaLine area;
  if (StartsWithName(line, "AREA:")) {
    area.found = true;
    area.tag = line.substr(5);
    TrimTagEnd(area.tag);
  }
  return area;
}

AreaLine ReadAreaLine(RunContext& ctx, std::FILE* file, NetAddress& origin) {
  std::string line;
  for (;;) {
    const bool textEnds = ReadTextLine(file, line) == 0 || std::feof(file) != 0;
    if (line.empty() || line[0] != '\x01') return AreaOfLine(line);
    ReadKludge(ctx, std::string_view(line).substr(1), origin);
    if (textEnds) return AreaLine();
  }
}

// The same reading of a message text held whole (CR line ends, LF bytes carry no meaning).
AreaLine ReadAreaLine(RunContext& ctx, std::string_view text, NetAddress& origin) {
  std::string line;
  for (size_t pos = 0;;) {
    const size_t end = std::min(text.find('\r', pos), text.size());
    line.clear();
    for (size_t i = pos; i < end; ++i) {
      if (text[i] != '\n') line.push_back(text[i]);
    }
    if (line.empty() || line[0] != '\x01') return AreaOfLine(line);
    ReadKludge(ctx, std::string_view(line).substr(1), origin);
    if (end == text.size()) return AreaLine();
    pos = end + 1;
  }
}

void LogBasePathTooLong(RunContext& ctx, std::string_view tag, const std::string& path) {
  ctx.log.LogMessage(0,
                     " * AREA %s not created: the tosser reads no message base path of 64 "
                     "bytes or more (%s)",
                     std::string(tag).c_str(), path.c_str());
}

// A rule that could never create an area is no match: nothing may be accepted for it.
bool RuleCanCreate(RunContext& ctx, const AutoCreateRule& rule, std::string_view tag) {
  const char* reason = nullptr;
  if (!KnownNaming(rule.naming)) {
    reason = "unknown naming";
  } else if (rule.basePath.empty()) {
    reason = "no base path";  // the base would land at the root of the file system
  }
  if (reason == nullptr) return true;
  ctx.log.LogMessage(0, " * AutoCreate rule of %s skipped for %s: %s '%s'",
                     AddressText(rule.uplink).c_str(), LoggableText(tag).c_str(), reason,
                     LoggableText(rule.naming).c_str());
  return false;
}

// The requesters of every queue entry, done or not, under the NameKey of its tag.
std::unordered_map<std::string, std::vector<NetAddress>> RequestersByTag(const UplinkQueue& queue) {
  std::unordered_map<std::string, std::vector<NetAddress>> byTag;
  for (const QueueEntry* entry = NextQueueEntry(queue, nullptr); entry != nullptr;
       entry = NextQueueEntry(queue, entry)) {
    byTag[NameKey(entry->tag)].push_back(entry->requester);
  }
  return byTag;
}

// The bases of every configured area, of both files.
TakenBases ConfiguredBases(const AreaDatabase& db) {
  TakenBases taken;
  for (const AreaEntry& area : db.areas) {
    if (area.squishPath && !area.squishPath->empty()) taken.Add(*area.squishPath);
  }
  for (const std::string& path : db.squishOnlyPaths) taken.Add(path);
  return taken;
}

// The two lines of one created area; 0 or the errno value of the first failed write.
int WriteAreaLines(const AreaDatabase& db, const PendingAreaEntry& pending,
                   const AutoCreateRule& rule, const std::string& baseName,
                   const std::vector<NetAddress>* requesters, const std::string& description,
                   std::FILE* newSquish, std::FILE* newMain) {
  LinkList links;
  InsertLink(rule.uplink, links);
  if (requesters != nullptr) {
    for (const NetAddress& requester : *requesters) InsertLink(requester, links);
  }
  for (const NetAddress& link : rule.autoLinks) InsertLink(link, links);
  const std::string fill = TabFill(pending.tag, 31);
  // A long list continues on further lines of the same head, within the tosser's limits.
  const std::string head =
      Format("EchoArea %s%s%s/%s\t%s", pending.tag.c_str(), fill.c_str(), rule.basePath.c_str(),
             baseName.c_str(), rule.squishOptions.c_str());
  std::string squishLine = SquishAreaLines(head, links, db.MainAddress, rule.squishOptions, "");
  if (int err = platform::WriteAll(newSquish, squishLine)) return err;
  std::string mainLine = Format("EchoArea %s%s%s\t\"%s\"\n", pending.tag.c_str(), fill.c_str(),
                                LetterText(rule.group).c_str(), description.c_str());
  return platform::WriteAll(newMain, mainLine);
}

}  // namespace

bool CreatableTag(std::string_view tag) {
  // A created tag goes into both configurations, "rescan.cmd", the forced creates sent to other
  // robots and the announcements: the rule of what may be asked of an uplink.
  return RequestableTag(tag);
}

const AutoCreateRule* MatchAutoCreate(RunContext& ctx, UplinkQueue& queue,
                                      const NetAddress& address, std::string_view tag) {
  for (const AutoCreateRule& rule : ctx.db.autoCreateRules) {
    if (!(rule.uplink == address)) continue;
    if (!MatchAreaMask(ctx, queue, rule.areaMask, tag)) continue;
    if (RuleCanCreate(ctx, rule, tag)) return &rule;
  }
  return nullptr;
}

namespace {

bool PendingListFull(const AreaDatabase& db, std::string_view tag) {
  const size_t limit = static_cast<size_t>(std::max<std::int32_t>(db.settings.CreateLimit, 0));
  return db.PendingArea.size() >= limit && !db.HasPendingArea(tag);
}

}  // namespace

bool CreateLimitReached(RunContext& ctx, std::string_view tag) {
  if (!PendingListFull(ctx.db, tag)) return false;
  if (!ctx.state.createLimitLogged) {
    ctx.state.createLimitLogged = true;
    ctx.log.LogMessage(0, " * CreateLimit of %d areas reached: further areas wait for the next run",
                       std::max<std::int32_t>(ctx.db.settings.CreateLimit, 0));
  }
  return true;
}

void AddPendingArea(AreaDatabase& db, const AutoCreateRule& rule, std::string_view tag) {
  if (!CreatableTag(tag)) return;
  if (db.HasPendingArea(tag)) return;
  // Each created area is lines in both files, notices and announcements: a run makes a
  // bounded number, and a BadArea message left behind is met again by the next run.
  if (PendingListFull(db, tag)) return;
  const size_t index = static_cast<size_t>(&rule - db.autoCreateRules.data());
  if (index >= db.autoCreateRules.size()) return;
  db.PendingArea.push_back(PendingAreaEntry{std::string(tag), index});
}

bool AreaExists(const AreaDatabase& db, std::string_view tag) {
  return db.FindArea(tag) != nullptr || db.squishOnlyTags.count(NameKey(tag)) != 0;
}

bool BasePathFits(RunContext& ctx, const AutoCreateRule& rule, std::string_view tag) {
  // A number that a free-name search appends is only known at the save, which checks again.
  const std::string path = BasePathOf(rule.basePath, PlainBaseName(tag, rule.naming));
  if (path.size() <= kMaxTosserWord) return true;
  LogBasePathTooLong(ctx, tag, path);
  return false;
}

namespace {

// Steps shared by both kinds of BadArea base, once the sender and the "AREA:" line are read.
int OfferBadAreaMessage(RunContext& ctx, UplinkQueue& queue, const NetAddress& origin,
                        const AreaLine& area, std::string* areaTag) {
  if (!area.found) return 0;
  const std::string originText = AddressText(origin);
  if (!CreatableTag(area.tag)) {
    ctx.log.LogMessage(0, " ! BadMsg %s '%s' is no area tag", originText.c_str(),
                       LoggableText(area.tag).c_str());
    return 0;
  }
  ctx.log.LogMessage(1, " ! BadMsg %s %s", originText.c_str(), area.tag.c_str());
  const AutoCreateRule* rule = MatchAutoCreate(ctx, queue, origin, area.tag);
  if (rule == nullptr) return 0;
  if (AreaExists(ctx.db, area.tag)) {
    ctx.log.LogMessage(0, " + Area %s allready exists", area.tag.c_str());
    return 0;
  }
  if (CreateLimitReached(ctx, area.tag)) return 0;
  if (!ctx.db.HasPendingArea(area.tag) && !BasePathFits(ctx, *rule, area.tag)) return 0;
  AddPendingArea(ctx.db, *rule, area.tag);
  if (areaTag != nullptr) *areaTag = area.tag;
  ctx.log.LogMessage(0, " + Created Area %s for %s", area.tag.c_str(), originText.c_str());
  return origin.point != 0 ? 2 : 1;
}

}  // namespace

int ScanBadAreaMessage(RunContext& ctx, UplinkQueue& queue, const std::string& path,
                       std::string* areaTag) {
  int error = 0;
  std::FILE* file = platform::OpenRegular(path, "rb", &error);
  if (file == nullptr) {
    ctx.log.LogMessage(0, "fido: failed open %s", LoggableText(path).c_str());
    return -1;
  }
  MsgHeader header;
  if (!ReadMsgHeader(file, header)) {
    std::fclose(file);
    ctx.log.LogMessage(0, " ! BadMsg %s: shorter than a message header", LoggableText(path).c_str());
    return 0;
  }
  NetAddress origin = HeaderOrigin(header, ctx.db.MainAddress.zone);
  AreaLine area = ReadAreaLine(ctx, file, origin);
  std::fclose(file);
  return OfferBadAreaMessage(ctx, queue, origin, area, areaTag);
}

int ScanBadAreaBaseMessage(RunContext& ctx, UplinkQueue& queue, const BaseMessage& message,
                           std::string* areaTag) {
  NetAddress origin = message.origin;
  if (origin.zone == 0) origin.zone = ctx.db.MainAddress.zone;
  for (const std::string& kludge : message.kludges) ReadKludge(ctx, kludge, origin);
  AreaLine area = ReadAreaLine(ctx, message.text, origin);
  return OfferBadAreaMessage(ctx, queue, origin, area, areaTag);
}

int CreatePendingAreas(RunContext& ctx, UplinkQueue& queue, std::FILE* newSquish,
                       std::FILE* newMain, CreationNotices& notices) {
  AreaDatabase& db = ctx.db;
  if (db.PendingArea.empty()) return 1;
  // An area in one file only would be half an area: the tosser or the robot would not know it.
  if (newSquish == nullptr || newMain == nullptr) {
    ctx.log.LogMessage(0,
                       " * Pending areas not created: both configuration files must be "
                       "rewritten");
    return 0;
  }
  TakenBases taken = ConfiguredBases(db);
  const auto requesters = RequestersByTag(queue);
  ListDescriptions descriptions(db);
  for (const PendingAreaEntry& pending : db.PendingArea) {
    const AutoCreateRule& rule = db.autoCreateRules[pending.rule];
    std::optional<std::string> baseName =
        MakeBaseName(rule.basePath, pending.tag, rule.naming, taken);
    if (!baseName) {
      ctx.log.LogMessage(
          0, " * AREA %s not created: %s", pending.tag.c_str(),
          KnownNaming(rule.naming) ? "its message base is already in use" : "unknown naming");
      continue;
    }
    const std::string basePath = rule.basePath + "/" + *baseName;
    if (basePath.size() > kMaxTosserWord) {
      LogBasePathTooLong(ctx, pending.tag, basePath);
      continue;
    }
    auto found = requesters.find(NameKey(pending.tag));
    // A failed write fails the whole save, so nothing of this creation may be told.
    if (WriteAreaLines(db, pending, rule, *baseName,
                       found == requesters.end() ? nullptr : &found->second,
                       descriptions.For(rule, pending.tag), newSquish, newMain) != 0) {
      return 0;
    }
    taken.Add(BasePathOf(rule.basePath, *baseName));
    while (QueueEntry* entry = FindOpenRequest(queue, pending.tag)) {
      notices.available.push_back(*entry);
      CloseRequest(queue, *entry);
    }
    AppendCreatedArea(notices.created, pending.tag, rule);
    for (const TagItem& echo : rule.announceAreas) db.AddAnnounceAreaTag(echo.text, pending.tag);
    for (const NetAddress& node : rule.notifyNodes) db.AddNotifyNodeTag(node, pending.tag);
  }
  return 0;
}

void SendCreationNotices(RunContext& ctx, const CreationNotices& notices) {
  for (const QueueEntry& entry : notices.available) SendAreaAvailable(ctx, entry);
  if (!notices.created.empty()) {
    for (const NodeEntry* node = ctx.db.NextNode(nullptr); node != nullptr;
         node = ctx.db.NextNode(node)) {
      if (HasLetter('F', node->flags)) SendForcedCreate(ctx, *node, notices.created);
    }
  }
  for (const NamedTags& echo : ctx.db.AnnounceArea) {
    if (!echo.tags.empty()) AnnounceInEcho(ctx, echo.name, echo.tags);
  }
  for (const AddressTags& node : ctx.db.NotifyNode) {
    if (!node.tags.empty()) AnnounceByNetmail(ctx, node.address, node.tags);
  }
}

}  // namespace tolm

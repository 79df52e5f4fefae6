// The checks of CHECK. A hub's files hold tens of thousands of areas and a million links, so
// every lookup is hashed or a binary search and the links are compared in one sort.
#include "driver/check.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "base/format.h"
#include "base/text.h"
#include "config/main_config.h"
#include "driver/scan_passes.h"
#include "mail/squish_base.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr long long kQueueAgeLimit = 30LL * 86400;  // seconds

class Findings {
 public:
  void Warn(CheckFile file, int line, std::string text) {
    list_.push_back(CheckFinding{file, line, false, std::move(text), std::string()});
  }
  void Fail(CheckFile file, int line, std::string text) {
    list_.push_back(CheckFinding{file, line, true, std::move(text), std::string()});
  }
  // A finding on a line of the tosser configuration or of a file it includes.
  void WarnAt(CheckFile file, const std::string& path, int line, std::string text) {
    list_.push_back(CheckFinding{file, line, false, std::move(text), path});
  }
  void FailAt(CheckFile file, const std::string& path, int line, std::string text) {
    list_.push_back(CheckFinding{file, line, true, std::move(text), path});
  }
  std::vector<CheckFinding> Sorted() {
    std::stable_sort(list_.begin(), list_.end(), [](const CheckFinding& a, const CheckFinding& b) {
      if (a.file != b.file) return a.file < b.file;
      if (a.path != b.path) return a.path < b.path;
      return a.line < b.line;
    });
    return std::move(list_);
  }

 private:
  std::vector<CheckFinding> list_;
};

// The line of record i of a kind, 0 when the second reading found another number of them
// (the file changed between the two readings).
int LineOf(const std::vector<int>& lines, size_t count, size_t i) {
  return lines.size() == count ? lines[i] : 0;
}

std::string LineRef(int line) { return line > 0 ? Format("line %d", line) : "an earlier line"; }

// The file of a tosser area line as findings name it: empty for the tosser configuration.
const std::string& FileOf(const CheckInput& in, const SquishConfigIndex::AreaLine& area) {
  return in.squish->files[area.file];
}

// "path:line" of a tosser area line, for a finding about another line.
std::string PlaceOf(const CheckInput& in, const std::string& path, int line) {
  return Format("%s:%d", path.empty() ? in.paths.squish.c_str() : path.c_str(), line);
}

bool IsDefined(const AreaDatabase& db, const NetAddress& address) {
  return db.FindNode(address) != nullptr || db.FindOwnAddress(address) != nullptr;
}

void CheckUnknownLines(const CheckInput& in, Findings& out) {
  for (const MainConfigIndex::UnknownLine& unknown : in.main.unknownLines) {
    if (unknown.indented) {
      out.Fail(CheckFile::Main, unknown.line,
               "the line begins with a blank: a keyword belongs in the first column");
      continue;
    }
    std::string text = "unknown keyword " + LoggableText(unknown.word);
    std::string_view nearest = NearestMainConfigKeyword(unknown.word);
    if (!nearest.empty()) {
      text += Format(" (did you mean %.*s?)", static_cast<int>(nearest.size()), nearest.data());
    }
    out.Fail(CheckFile::Main, unknown.line, std::move(text));
  }
}

void CheckGluedLines(const CheckInput& in, Findings& out) {
  for (const MainConfigIndex::GluedLine& glued : in.main.gluedLines) {
    out.Warn(CheckFile::Main, glued.line,
             Format("%s is read as the keyword %.*s, the rest of the word as its value",
                    LoggableText(glued.word).c_str(), static_cast<int>(glued.keyword.size()),
                    glued.keyword.data()));
  }
}

void CheckBareLines(const CheckInput& in, Findings& out) {
  for (const MainConfigIndex::BareLine& bare : in.main.bareLines) {
    out.Fail(CheckFile::Main, bare.line,
             Format("%.*s line without %s", static_cast<int>(bare.keyword.size()),
                    bare.keyword.data(), bare.keyword == "Node" ? "an address" : "a tag"));
  }
}

bool IsBareLine(const CheckInput& in, int line) {
  return std::any_of(in.main.bareLines.begin(), in.main.bareLines.end(),
                     [line](const MainConfigIndex::BareLine& bare) { return bare.line == line; });
}

// HELP and %HELP send it; it is read from the current directory.
void CheckHelpText(const CheckInput& in, Findings& out) {
  if (in.paths.help.empty() || platform::IsReadableFile(in.paths.help)) return;
  const char* why = platform::PathExists(in.paths.help) ? "is no readable file" : "does not exist";
  out.WarnAt(CheckFile::Main, in.paths.help, 0,
             Format("%s: HELP and %%HELP send nothing", why));
}

// Tags compared as the readers compare them; the first line of each tag in a file.
using TagLines = std::unordered_map<std::string, int>;

void CheckTagsOnce(CheckFile file, const std::string& tag, int line, TagLines& first, Findings& out,
                   const std::string& path = std::string()) {
  auto [it, added] = first.emplace(NameKey(tag), line);
  if (!added) {
    out.FailAt(file, path, line,
               Format("area %s already has an EchoArea line at line %d", tag.c_str(), it->second));
  }
}

void CheckAreaLines(const CheckInput& in, TagLines& mainTags, TagLines& squishTags, Findings& out) {
  for (const MainConfigIndex::AreaLine& area : in.main.areaLines) {
    CheckTagsOnce(CheckFile::Main, area.tag, area.line, mainTags, out);
  }
  if (in.squish == nullptr) return;
  // The tosser reads further lines of one tag, path and options as the same area: they
  // continue its link list.
  std::unordered_map<std::string, const std::string*> firstPathAndOptions;
  for (const SquishConfigIndex::AreaLine& area : in.squish->areaLines) {
    auto [first, added] = firstPathAndOptions.emplace(NameKey(area.tag), &area.pathAndOptions);
    if (!added && *first->second == area.pathAndOptions) continue;
    CheckTagsOnce(CheckFile::Squish, area.tag, area.line, squishTags, out, FileOf(in, area));
  }
  // The areas of an AreasBBS file are the tosser's too, but no change of them can be saved.
  std::unordered_map<std::string, const SquishConfigIndex::AreasBbsArea*> bbsAreas;
  for (const SquishConfigIndex::AreasBbsArea& area : in.squish->areasBbs) {
    bbsAreas.emplace(NameKey(area.tag), &area);
  }
  for (const MainConfigIndex::AreaLine& area : in.main.areaLines) {
    auto first = mainTags.find(NameKey(area.tag));
    if (first->second != area.line || squishTags.count(first->first) != 0) continue;
    if (auto bbs = bbsAreas.find(first->first); bbs != bbsAreas.end()) {
      out.Warn(CheckFile::Main, area.line,
               Format("area %s stands in the AreasBBS file %s (%s): its links are not read "
                      "there, and LINK and UNLINK of it are refused",
                      area.tag.c_str(), bbs->second->bbsFile.c_str(),
                      PlaceOf(in, in.squish->files[bbs->second->file], bbs->second->line).c_str()));
    } else {
      out.Warn(
          CheckFile::Main, area.line,
          Format("area %s has no EchoArea line in %s", area.tag.c_str(), in.paths.squish.c_str()));
    }
  }
  for (const SquishConfigIndex::AreaLine& area : in.squish->areaLines) {
    auto first = squishTags.find(NameKey(area.tag));
    if (first->second == area.line && mainTags.count(first->first) == 0) {
      out.WarnAt(
          CheckFile::Squish, FileOf(in, area), area.line,
          Format("area %s has no EchoArea line in %s", area.tag.c_str(), in.paths.main.c_str()));
    }
  }
}

// One link of an area as one of the files lists it.
struct LinkRecord {
  int area = 0;  // one number per tag, across both files
  std::uint64_t address = 0;
  CheckFile file = CheckFile::Main;
  int line = 0;
  const std::string* tag = nullptr;
  NetAddress link;
  const std::string* path = nullptr;  // an included file; nullptr or empty: the file's own
};

std::uint64_t AddressKey(const NetAddress& a) {
  auto part = [](std::int16_t v) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v));
  };
  return part(a.zone) << 48 | part(a.net) << 32 | part(a.node) << 16 | part(a.point);
}

std::vector<LinkRecord> CollectLinks(const CheckInput& in) {
  std::unordered_map<std::string, int> areaNumbers;
  auto number = [&](const std::string& tag) {
    return areaNumbers.emplace(NameKey(tag), static_cast<int>(areaNumbers.size())).first->second;
  };
  std::vector<LinkRecord> records;
  const std::vector<int> lines = in.main.AreaTableLines(in.db);
  for (size_t i = 0; i < in.db.areas.size(); ++i) {
    const AreaEntry& area = in.db.areas[i];
    const int id = number(area.tag);
    for (const NetAddress& link : area.passiveLinks) {
      records.push_back(
          LinkRecord{id, AddressKey(link), CheckFile::Main, lines[i], &area.tag, link});
    }
  }
  if (in.squish != nullptr) {
    std::vector<int> ids;
    ids.reserve(in.squish->areaLines.size());
    for (const SquishConfigIndex::AreaLine& area : in.squish->areaLines)
      ids.push_back(number(area.tag));
    for (const SquishConfigIndex::Link& link : in.squish->links) {
      const SquishConfigIndex::AreaLine& area = in.squish->areaLines[link.areaLine];
      records.push_back(LinkRecord{ids[link.areaLine], AddressKey(link.address), CheckFile::Squish,
                                   area.line, &area.tag, link.address, &FileOf(in, area)});
    }
  }
  return records;
}

// The records of one area and address, the main configuration's first, each file's in line
// order; every record behind the first of its file lists the link again.
void CheckLinkGroup(const CheckInput& in, const LinkRecord* begin, const LinkRecord* end,
                    Findings& out) {
  const LinkRecord* firstMain = nullptr;
  const LinkRecord* firstSquish = nullptr;
  for (const LinkRecord* r = begin; r != end; ++r) {
    const LinkRecord*& first = r->file == CheckFile::Main ? firstMain : firstSquish;
    if (first == nullptr) {
      first = r;
      continue;
    }
    std::string text =
        Format("link %s listed twice in %s", AddressText(r->link).c_str(), r->tag->c_str());
    if (first->line != r->line) text += Format(" (first at %s)", LineRef(first->line).c_str());
    out.WarnAt(r->file, r->path != nullptr ? *r->path : std::string(), r->line, std::move(text));
  }
  if (firstMain != nullptr && firstSquish != nullptr) {
    out.Warn(CheckFile::Main, firstMain->line,
             Format("link %s of %s is passive here and active in %s",
                    AddressText(firstMain->link).c_str(), firstMain->tag->c_str(),
                    PlaceOf(in, firstSquish->path != nullptr ? *firstSquish->path : std::string(),
                            firstSquish->line)
                        .c_str()));
  }
}

// The records of each area together, in the order they were collected (the main
// configuration's first, each file's in line order): a counting sort over the area numbers.
std::vector<LinkRecord> GroupByArea(const std::vector<LinkRecord>& records) {
  int areas = 0;
  for (const LinkRecord& r : records) areas = std::max(areas, r.area + 1);
  std::vector<size_t> start(static_cast<size_t>(areas) + 1, 0);
  for (const LinkRecord& r : records) ++start[static_cast<size_t>(r.area) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<LinkRecord> grouped(records.size());
  for (const LinkRecord& r : records) grouped[start[static_cast<size_t>(r.area)]++] = r;
  return grouped;
}

void CheckLinks(const CheckInput& in, Findings& out) {
  std::vector<LinkRecord> records = CollectLinks(in);
  for (const LinkRecord& r : records) {
    if (!IsDefined(in.db, r.link)) {
      out.WarnAt(r.file, r.path != nullptr ? *r.path : std::string(), r.line,
                 Format("link %s of %s: no Node line defines the address",
                        AddressText(r.link).c_str(), r.tag->c_str()));
    }
  }
  records = GroupByArea(records);
  // An area holds a few hundred links at most: sorting each area's own is cheap.
  for (size_t begin = 0; begin < records.size();) {
    size_t end = begin + 1;
    while (end < records.size() && records[end].area == records[begin].area) ++end;
    std::stable_sort(
        records.begin() + static_cast<std::ptrdiff_t>(begin),
        records.begin() + static_cast<std::ptrdiff_t>(end),
        [](const LinkRecord& a, const LinkRecord& b) { return a.address < b.address; });
    for (size_t same = begin; same < end;) {
      size_t next = same + 1;
      while (next < end && records[next].address == records[same].address) ++next;
      if (next - same > 1) CheckLinkGroup(in, &records[same], records.data() + next, out);
      same = next;
    }
    begin = end;
  }
}

void CheckNodes(const CheckInput& in, Findings& out) {
  std::unordered_map<std::uint64_t, int> firstLines;
  for (size_t i = 0; i < in.db.nodes.size(); ++i) {
    const NodeEntry& node = in.db.nodes[i];
    const int line = LineOf(in.main.nodeLines, in.db.nodes.size(), i);
    if (line > 0 && IsBareLine(in, line)) continue;
    // The reader keeps the first Node line of an address; a later one changes nothing.
    auto [first, added] = firstLines.emplace(AddressKey(node.address), line);
    if (!added) {
      out.Warn(CheckFile::Main, line,
               Format("node %s already has a Node line at %s: this one is ignored",
                      AddressText(node.address).c_str(), LineRef(first->second).c_str()));
      continue;
    }
    if (!node.password.empty()) continue;
    out.Fail(CheckFile::Main, line,
             Format("node %s has no password", AddressText(node.address).c_str()));
  }
}

bool NamesListFile(const std::string& mask) {
  return !mask.empty() && (mask[0] == '!' || mask[0] == '#' || mask[0] == '%');
}

void CheckUplinks(const CheckInput& in, Findings& out) {
  const std::vector<UplinkEntry>& uplinks = in.db.uplinks;
  int catchAll = -1;  // the line of the first uplink whose mask admits every tag
  for (size_t i = 0; i < uplinks.size(); ++i) {
    const UplinkEntry& uplink = uplinks[i];
    const int line = LineOf(in.main.uplinkLines, uplinks.size(), i);
    const std::string address = AddressText(uplink.address);
    if (in.db.FindNode(uplink.address) == nullptr) {
      out.Fail(CheckFile::Main, line,
               Format("uplink %s: no Node line defines the address", address.c_str()));
    }
    if (NamesListFile(uplink.areaMask) && !platform::IsReadableFile(uplink.areaMask.substr(1))) {
      out.Fail(CheckFile::Main, line,
               Format("list file %s of uplink %s cannot be read", uplink.areaMask.substr(1).c_str(),
                      address.c_str()));
    }
    if (catchAll >= 0) {
      // Where queue entries age, an uplink behind a catch-all one is asked once the first has
      // let a request wait too long.
      if (in.db.settings.QueueDays <= 0) {
        out.Warn(CheckFile::Main, line,
                 Format("uplink %s is never asked: the uplink at %s admits every tag",
                        address.c_str(), LineRef(catchAll).c_str()));
      }
    } else if (uplink.areaMask.empty() || uplink.areaMask == "*") {
      catchAll = line;
    }
  }
}

// A RemoteMaintenance pair with an address that is no node lets nobody act for anyone: the
// sender could never authenticate, and %FROM to a target that is no node is refused.
void CheckRemoteMaintenance(const CheckInput& in, Findings& out) {
  for (const RemoteMaintainer& pair : in.db.settings.RemoteMaintenance) {
    std::vector<NetAddress> addresses{pair.sender};
    if (pair.target) addresses.push_back(*pair.target);
    for (const NetAddress& address : addresses) {
      if (in.db.FindNode(address) != nullptr) continue;
      out.Warn(CheckFile::Main, 0,
               Format("RemoteMaintenance %s: no Node line defines the address",
                      AddressText(address).c_str()));
    }
    // Named explicitly, an uplink or the hub itself is allowed, as the sysop wrote; "*" never
    // covers them, so the explicit pair is worth a second look.
    if (!pair.target) continue;
    const bool uplink = std::any_of(
        in.db.uplinks.begin(), in.db.uplinks.end(),
        [&pair](const UplinkEntry& uplink) { return uplink.address == *pair.target; });
    const char* what = uplink                                            ? "an uplink"
                       : in.db.FindOwnAddress(*pair.target) != nullptr ? "an address of this hub"
                                                                         : nullptr;
    if (what == nullptr) continue;
    out.Warn(CheckFile::Main, 0,
             Format("RemoteMaintenance %s %s: the target is %s; its maintainer can unlink it "
                    "from every area",
                    AddressText(pair.sender).c_str(), AddressText(*pair.target).c_str(), what));
  }
}

void CheckRefusedValues(const CheckInput& in, Findings& out) {
  for (const RefusedValue& refused : in.db.settings.refusedValues) {
    out.Fail(CheckFile::Main, refused.line, RefusedValueText(refused));
  }
}

// A rules folder that cannot be listed sends no rules at all: every run logs it, and so does
// CHECK, before a node misses them.
void CheckRulesPath(const CheckInput& in, Findings& out) {
  const std::optional<std::string>& folder = in.db.settings.RulesPath;
  if (!folder || platform::IsListableDirectory(*folder)) return;
  out.Fail(CheckFile::Main, 0,
           Format("RulesPath %s cannot be read: no rules are sent", folder->c_str()));
}

// A NodeRobot line for an address that is no node names the robot of nobody we send to.
void CheckNodeRobots(const CheckInput& in, Findings& out) {
  for (const NodeRobotName& robot : in.db.settings.NodeRobot) {
    if (in.db.FindNode(robot.address) != nullptr) continue;
    out.Warn(CheckFile::Main, 0,
             Format("NodeRobot %s: no Node line defines the address",
                    AddressText(robot.address).c_str()));
  }
}

void CheckRules(const CheckInput& in, Findings& out) {
  const std::vector<AutoCreateRule>& rules = in.db.autoCreateRules;
  for (size_t i = 0; i < rules.size(); ++i) {
    const AutoCreateRule& rule = rules[i];
    const int line = LineOf(in.main.ruleLines, rules.size(), i);
    const char* path = rule.basePath.c_str();
    if (rule.basePath.empty()) {
      out.Fail(CheckFile::Main, line, "the AutoCreate rule has no base path");
    } else if (!platform::PathExists(rule.basePath)) {
      out.Fail(CheckFile::Main, line, Format("base path %s does not exist", path));
    } else if (!platform::IsDirectory(rule.basePath)) {
      out.Fail(CheckFile::Main, line, Format("base path %s is no directory", path));
    } else if (!platform::IsWritableDirectory(rule.basePath)) {
      out.Fail(CheckFile::Main, line, Format("base path %s is not writable", path));
    }
    if (NamesListFile(rule.areaMask) && !platform::IsReadableFile(rule.areaMask.substr(1))) {
      out.Fail(CheckFile::Main, line,
               Format("list file %s of the AutoCreate rule cannot be read",
                      rule.areaMask.substr(1).c_str()));
    }
  }
}

void CheckQueueEntry(const CheckInput& in, const QueueEntry& entry, int line,
                     const TagLines& squishTags, Findings& out) {
  const std::string what = Format("queued request of %s for %s",
                                  AddressText(entry.requester).c_str(), entry.tag.c_str());
  if (in.db.FindArea(entry.tag) != nullptr || squishTags.count(NameKey(entry.tag)) != 0) {
    out.Warn(CheckFile::Queue, line, what + ": the area is carried here now");
  }
  if (in.db.FindNode(entry.requester) == nullptr) {
    out.Warn(CheckFile::Queue, line, what + ": no Node line defines the node");
  }
  // Asked of an uplink that no request can reach, it waits for ever; the first run after the
  // uplink has its Node line asks it.
  if (in.db.FindNode(entry.uplink) == nullptr) {
    out.Warn(CheckFile::Queue, line,
             what + Format(" at %s: no Node line defines the uplink, the request is not sent",
                           AddressText(entry.uplink).c_str()));
  }
  // The run's own reading, so that both agree on the century of a two-digit year.
  std::optional<long long> age = QueueSecondsWaited(entry.date, in.now);
  if (!age) {
    out.Warn(CheckFile::Queue, line,
             what + Format(": date %s cannot be read", LoggableText(entry.date).c_str()));
    return;
  }
  if (*age > kQueueAgeLimit) {
    out.Warn(CheckFile::Queue, line, what + Format(" is %lld days old", *age / 86400));
  }
}

void CheckQueue(const CheckInput& in, const TagLines& squishTags, Findings& out) {
  if (in.queue.readError != 0) {
    out.Fail(CheckFile::Queue, 0,
             Format("cannot be read: %s", platform::ErrorText(in.queue.readError).c_str()));
  }
  for (const QueueIndex::Skipped& skipped : in.queueLines.skipped) {
    out.Warn(CheckFile::Queue, skipped.line,
             Format("the line is no request (%s) and is skipped", skipped.reason.c_str()));
  }
  const size_t count = in.queue.entries.size();
  for (size_t i = 0; i < count; ++i) {
    CheckQueueEntry(in, in.queue.entries[i], LineOf(in.queueLines.entryLines, count, i), squishTags,
                    out);
  }
}

void CheckMailDirectory(CheckFile file, int line, const char* keyword,
                        const std::optional<std::string>& path, bool listed, Findings& out) {
  if (!path || path->empty()) return;
  const std::string fault = MailDirectoryFault(*path, listed);
  if (fault.empty()) return;
  out.Fail(file, line,
           Format("%s directory %s %s", keyword, LoggableText(*path).c_str(), fault.c_str()));
}

void CheckBadArea(const CheckInput& in, Findings& out) {
  const std::optional<std::string>& path = in.db.BadAreaPath;
  if (!path || path->empty()) return;
  for (const std::string& fault : BadAreaFaults(*path, in.db.BadAreaSquish)) {
    out.Fail(CheckFile::Squish, in.squish->badAreaLine, fault);
  }
}

// Requests are listed and answered in the netmail directory, packets written into NetFile's,
// and the BadArea base is read.
void CheckMailDirectories(const CheckInput& in, Findings& out) {
  CheckMailDirectory(CheckFile::Main, in.main.netMailLine, "NetMail", in.db.settings.NetMail, true,
                     out);
  CheckMailDirectory(CheckFile::Main, in.main.netFileLine, "NetFile", in.db.settings.NetFile, false,
                     out);
  if (in.squish != nullptr) CheckBadArea(in, out);
}

// An announcement is a packet from the main address into the area an AutoCreate rule names.
// The tosser files it in BadArea when it carries no such area, and, with Secure, when the main
// address is no link of it: then it never reaches the area's readers.
void CheckAnnouncementAreas(const CheckInput& in, Findings& out) {
  std::unordered_map<std::string, int> wanted;  // tag key -> the first rule line naming it
  const std::vector<AutoCreateRule>& rules = in.db.autoCreateRules;
  for (size_t i = 0; i < rules.size(); ++i) {
    for (const TagItem& tag : rules[i].announceAreas) {
      wanted.emplace(NameKey(tag.text), LineOf(in.main.ruleLines, rules.size(), i));
    }
  }
  if (wanted.empty()) return;
  std::unordered_map<std::string, bool> carried;  // tag key -> the main address is a link
  for (const SquishConfigIndex::AreaLine& area : in.squish->areaLines) {
    std::string key = NameKey(area.tag);
    if (wanted.count(key) != 0) carried.emplace(std::move(key), false);
  }
  for (const SquishConfigIndex::Link& link : in.squish->links) {
    if (!(link.address == in.db.MainAddress)) continue;
    auto found = carried.find(NameKey(in.squish->areaLines[link.areaLine].tag));
    if (found != carried.end()) found->second = true;
  }
  const std::string main = AddressText(in.db.MainAddress);
  for (const AutoCreateRule& rule : rules) {
    for (const TagItem& tag : rule.announceAreas) {
      auto first = wanted.find(NameKey(tag.text));
      if (first == wanted.end()) continue;  // told once, at the first rule naming it
      const int line = first->second;
      wanted.erase(first);
      auto area = carried.find(NameKey(tag.text));
      if (area == carried.end()) {
        out.Warn(CheckFile::Main, line,
                 Format("announcements go to area %s, which has no EchoArea line in %s: the "
                        "tosser files them in BadArea",
                        LoggableText(tag.text).c_str(), in.paths.squish.c_str()));
      } else if (in.squish->secureLine > 0 && !area->second) {
        out.Warn(CheckFile::Main, line,
                 Format("announcements in %s come from %s, which is no link of the area: with "
                        "Secure (%s) the tosser files them in BadArea; list %s on its EchoArea "
                        "line",
                        LoggableText(tag.text).c_str(), main.c_str(),
                        PlaceOf(in, std::string(), in.squish->secureLine).c_str(), main.c_str()));
      }
    }
  }
}

// The tosser's word table and line buffer: what a line holds beyond them is lost or misread.
constexpr int kTosserWords = 128;
constexpr size_t kTosserWordBytes = 63;
constexpr size_t kTosserLineBytes = 4095;  // the line end included

void CheckSquishLimits(const CheckInput& in, Findings& out) {
  for (const SquishConfigIndex::AreaLine& area : in.squish->areaLines) {
    if (area.bytes + 1 > kTosserLineBytes) {
      out.WarnAt(CheckFile::Squish, FileOf(in, area), area.line,
                 Format("the line has %zu bytes: the tosser reads lines in pieces of %zu bytes, "
                        "so the rest is read as another line",
                        area.bytes + 1, kTosserLineBytes));
    }
    if (area.words > kTosserWords) {
      out.WarnAt(CheckFile::Squish, FileOf(in, area), area.line,
                 Format("the line has %d words: the tosser reads at most %d; continue the links "
                        "on another line of the same tag, path and options",
                        area.words, kTosserWords));
    }
    if (area.longestWord.size() > kTosserWordBytes) {
      out.WarnAt(
          CheckFile::Squish, FileOf(in, area), area.line,
          Format("the word \"%s\" has %zu bytes: the tosser reads at most %zu bytes of a word",
                 LoggableText(area.longestWord).c_str(), area.longestWord.size(),
                 kTosserWordBytes));
    }
  }
}

std::string QuotedList(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) {
    if (!list.empty()) list += ", ";
    list += '"' + LoggableText(word) + '"';
  }
  return list;
}

// Words the tosser reads otherwise than they look: told for every line, kept or not.
void CheckTosserReading(const CheckInput& in, const SquishConfigIndex::AreaLine& area,
                        Findings& out) {
  if (!area.passedOver.empty()) {
    out.WarnAt(CheckFile::Squish, FileOf(in, area), area.line,
               Format("the tosser reads no link and no option in %s (a rebuilt line keeps "
                      "them as they stand)",
                      QuotedList(area.passedOver).c_str()));
  }
  for (const auto& [word, address] : area.misread) {
    out.WarnAt(CheckFile::Squish, FileOf(in, area), area.line,
               Format("the tosser reads \"%s\" as the link %s (a rebuilt line writes it so)",
                      LoggableText(word).c_str(), AddressText(address).c_str()));
  }
}

// Only the lines of areas that the main configuration has are ever rebuilt.
void CheckSquishWords(const CheckInput& in, Findings& out) {
  for (const SquishConfigIndex::AreaLine& area : in.squish->areaLines) {
    if (in.db.FindArea(area.tag) == nullptr) continue;
    CheckTosserReading(in, area, out);
    if (!area.lostWords.empty()) {
      out.WarnAt(CheckFile::Squish, FileOf(in, area), area.line,
                 Format("a rebuilt line would drop %s", QuotedList(area.lostWords).c_str()));
    }
    if (!area.lostRest.empty()) {
      out.WarnAt(CheckFile::Squish, FileOf(in, area), area.line,
                 Format("a rebuilt line would drop everything behind the empty word: %s",
                        LoggableText(area.lostRest).c_str()));
    }
  }
}

}  // namespace

std::vector<CheckFinding> CheckSystem(const CheckInput& in) {
  Findings out;
  if (in.squish == nullptr) {
    if (in.paths.squish.empty()) {
      out.Fail(CheckFile::Main, 0, "no SquishCfg line names the tosser configuration");
    } else {
      out.Fail(CheckFile::Squish, 0,
               in.squishFailure.empty() ? std::string("cannot be read") : in.squishFailure);
    }
  }
  CheckUnknownLines(in, out);
  CheckGluedLines(in, out);
  CheckBareLines(in, out);
  CheckHelpText(in, out);
  TagLines mainTags;
  TagLines squishTags;
  CheckAreaLines(in, mainTags, squishTags, out);
  CheckLinks(in, out);
  CheckNodes(in, out);
  CheckUplinks(in, out);
  CheckRemoteMaintenance(in, out);
  CheckRefusedValues(in, out);
  CheckRulesPath(in, out);
  CheckNodeRobots(in, out);
  CheckRules(in, out);
  CheckMailDirectories(in, out);
  CheckQueue(in, squishTags, out);
  if (in.squish != nullptr) {
    CheckAnnouncementAreas(in, out);
    CheckSquishWords(in, out);
    CheckSquishLimits(in, out);
  }
  return out.Sorted();
}

std::string FindingLine(const CheckFinding& finding, const CheckPaths& paths) {
  const std::string& path = !finding.path.empty()               ? finding.path
                            : finding.file == CheckFile::Main   ? paths.main
                            : finding.file == CheckFile::Squish ? paths.squish
                                                                : paths.queue;
  const char* kind = finding.error ? "error" : "warning";
  if (finding.line > 0) {
    return Format("%s:%d: %s: %s\n", path.c_str(), finding.line, kind, finding.text.c_str());
  }
  return Format("%s: %s: %s\n", path.c_str(), kind, finding.text.c_str());
}

int CheckExitCode(const std::vector<CheckFinding>& findings) {
  bool warned = false;
  for (const CheckFinding& finding : findings) {
    if (finding.error) return kCheckErrors;
    warned = true;
  }
  return warned ? kCheckWarnings : kCheckClean;
}

namespace {

// The tosser configuration with its included files read in place, as the run's reader reads
// it (which has refused a loop already: the depth only bounds a file changed meanwhile).
void ReadSquishLines(const std::string& path, SquishConfigIndex& index, int depth) {
  ReadFileLines(path, [&](std::string& line) {
    const std::string included = SquishConfigIndex::IncludedFile(line);
    if (included.empty()) {
      index.AddLine(std::move(line));
      return;
    }
    index.AddLine(std::move(line));  // counts the line
    if (depth >= 16) return;
    index.BeginFile(included);
    ReadSquishLines(included, index, depth + 1);
    index.EndFile();
  });
}

}  // namespace

int RunCheck(RunContext& ctx, const UplinkQueue& queue, const CheckPaths& paths,
             const std::string& squishFailure) {
  MainConfigIndex main;
  ReadFileLines(paths.main, [&](std::string& line) { main.AddLine(std::move(line)); });
  std::optional<SquishConfigIndex> squish;
  if (ctx.state.squishConfigRead) {
    squish.emplace(ctx.db.MainAddress, ctx.db.settings.SortSquish);
    ReadSquishLines(paths.squish, *squish, 0);
  }
  QueueIndex queueLines;
  ReadFileLines(paths.queue, [&](std::string& line) { queueLines.AddLine(std::move(line)); });

  CheckInput input{ctx.db,     queue,           main, squish ? &*squish : nullptr,
                   queueLines, ctx.clock.Now(), paths, squishFailure};
  std::vector<CheckFinding> findings = CheckSystem(input);
  int errors = 0;
  for (const CheckFinding& finding : findings) {
    ctx.log.PrintText(FindingLine(finding, paths));
    if (finding.error) ++errors;
  }
  ctx.log.Print("%d error(s), %d warning(s)\n", errors, static_cast<int>(findings.size()) - errors);
  return CheckExitCode(findings);
}

}  // namespace tolm

// The synthetic hub: addresses, tags and links drawn from one seeded generator, so that a
// shape gives the same files on every machine. Messages are encoded with the test-side codec,
// which shares no code with the program's own message reader.
#include "hub/hub_generator.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "base/net_address.h"
#include "base/text.h"
#include "support/fido_codec.h"

namespace tolm::bench {
namespace {

// The hub's own address, the same as the Address line in both configs. Link lists are written
// against it and requests are sent to it.
const NetAddress kMain{2, 5020, 1, 0};
// Names that requests are sent to. MainConfigText declares only the first two; the third differs
// from the first only in case, so some requests arrive under a spelling that the config does not
// list.
const char* const kAliases[] = {"Quorbel", "EchoManager", "quorbel"};
constexpr int kGroupCount = 20;  // areas lie in groups A to T

// Entries of these tables are picked by a random index within their size, so adding, removing or
// moving one changes the hub that a given seed produces.
const char* const kRegions[] = {"FIDO", "RU", "SU", "DE", "UK", "FR", "NL", "PL", "IT", "US"};
const char* const kTopics[] = {"COMP", "SCI", "REC", "SOC", "NEWS", "TALK", "MISC", "BIZ",
                               "HAM", "GAMES", "MUSIC", "BOOKS", "AUTO", "FOOD", "TRAVEL",
                               "SPORT", "LINUX", "OS2", "DOS", "NET"};
const char* const kFirstNames[] = {"Anna", "Boris", "Carl", "Dora", "Egon", "Frida", "Gert",
                                   "Hanna", "Ivan", "Jana", "Karl", "Lena", "Max", "Nina"};
const char* const kLastNames[] = {"Adler", "Brandt", "Cerny", "Dvorak", "Engel", "Fischer",
                                  "Gross", "Horak", "Ilves", "Jung", "Kral", "Lange"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes the size from the array type at compile time, so the draws follow the tables when they
// grow. A pointer does not compile here.
template <typename T, size_t N>
constexpr int Count(const T (&)[N]) {
  return static_cast<int>(N);
}

// splitmix64: tiny, fast and the same everywhere (the standard distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state only steps by an odd constant, so it passes through all 64-bit values before it
    // repeats, and any seed will do, zero included. The lines below mix a copy of it.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // For n of zero or less the result is 0 and no number is drawn, so the generator does not
  // advance. Otherwise the result lies in 0 to n - 1.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // The top 53 bits divided by 2 to the power of 53: at least 0 and always below 1. Chance(0) is
  // therefore never true and Chance(1) always is.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  bool Chance(double p) { return Unit() < p; }
  // Uniform in [low, high].
  int Between(int low, int high) { return low + Below(high - low + 1); }

 private:
  std::uint64_t state_;
};

// Fisher-Yates from the back: each step swaps the last open place with a random one up to and
// including itself. std::shuffle may give another order with another library.
template <typename T>
void Shuffle(std::vector<T>& items, Random& random) {
  for (size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1], items[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
  }
}

// The two lists hold indexes into Hub::areas, while Area holds addresses. DrawAreaLinks fills both
// sides together, and they must stay in step.
struct Node {
  NetAddress address;
  std::string password;
  std::string sysop;
  // Bit g stands for the group with letter 'A' + g.
  GroupSet groups = 0;
  std::vector<int> active;   // areas the node is linked to
  std::vector<int> passive;  // areas the node is passive on
};

struct Area {
  std::string tag;
  int group = 0;  // 0 = A
  bool passthrough = false;
  std::vector<NetAddress> active;
  std::vector<NetAddress> passive;
};

// Everything drawn, before it is written out.
struct Hub {
  std::vector<Node> nodes;  // downlinks first, then the uplinks
  // Also the index of the first uplink: uplink u is nodes[downlinks + u].
  int downlinks = 0;
  std::vector<Area> areas;
  // Filled while the uplink lists are written and read by UnknownTag and QueueText, so the lists
  // have to come before the queue and the requests.
  std::vector<std::vector<std::string>> uplinkOnlyTags;  // per uplink: tags the hub lacks
};

char GroupLetter(int group) { return static_cast<char>('A' + group); }

// Letters come out in ascending order: a set with bits 0, 2 and 6 gives "ACG".
std::string GroupLetters(GroupSet set) {
  std::string letters;
  for (int g = 0; g < 26; ++g) {
    if ((set >> g) & 1u) letters.push_back(GroupLetter(g));
  }
  return letters;
}

std::string Password(Random& random) {
  // Exactly 32 characters, to match the Below(32) in the loop. I, O, 0 and 1, which are easily
  // confused, are left out.
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string pw;
  for (int i = 0; i < 8; ++i) pw.push_back(kChars[random.Below(32)]);
  return pw;
}

void DrawNodes(const HubShape& shape, Random& random, Hub& hub) {
  hub.downlinks = shape.nodes;
  // Downlink 8 becomes 2:5001/18.1, a point, and downlink 157 becomes 2:5002/17.
  for (int i = 0; i < shape.nodes; ++i) {
    Node node;
    // 150 nodes a net; every ninth downlink is a point of its own boss.
    node.address = NetAddress{2, static_cast<std::int16_t>(5001 + i / 150),
                              static_cast<std::int16_t>(10 + i % 150),
                              static_cast<std::int16_t>(i % 9 == 8 ? 1 + i % 4 : 0)};
    node.password = Password(random);
    node.sysop = Format("%s %s", kFirstNames[random.Below(Count(kFirstNames))],
                        kLastNames[random.Below(Count(kLastNames))]);
    node.groups = 1u;  // everybody reads group A
    // The eight draws may repeat or hit group A again, so a node reads between one and nine
    // groups.
    for (int k = 0; k < 8; ++k) node.groups |= 1u << random.Below(kGroupCount);
    hub.nodes.push_back(std::move(node));
  }
  // Uplinks follow the downlinks in the same vector, as 2:5020/2, 2:5020/3 and so on, just after
  // the hub's own address.
  for (int u = 0; u < shape.uplinks; ++u) {
    Node uplink;
    uplink.address = NetAddress{2, 5020, static_cast<std::int16_t>(2 + u), 0};
    uplink.password = Password(random);
    uplink.sysop = Format("Uplink %d", u + 1);
    // The lowest 20 bits set: an uplink reads all the groups that areas can lie in.
    uplink.groups = (1u << kGroupCount) - 1;
    hub.nodes.push_back(std::move(uplink));
  }
}

// Distinct random downlinks, sorted, plus the area's feed.
void DrawAreaLinks(const HubShape& shape, int index, Random& random, Hub& hub) {
  Area& area = hub.areas[static_cast<size_t>(index)];
  // Uniform from 1 to twice the average less one, so 50 links per area gives 1 to 99 with a mean
  // of 50. The cap at the number of downlinks lets the loop below finish, since the set refuses
  // repeats.
  const int wanted = std::min(hub.downlinks, random.Between(1, 2 * shape.linksPerArea - 1));
  std::unordered_set<int> chosen;
  // The feed goes in first and counts towards wanted, so an area that wants one link has only its
  // feed.
  if (shape.uplinks > 0) chosen.insert(hub.downlinks + random.Below(shape.uplinks));
  while (static_cast<int>(chosen.size()) < wanted) chosen.insert(random.Below(hub.downlinks));
  // Up to two passive links, but no more than the downlinks still free; otherwise the search below
  // could never end.
  const int passiveCount = std::min(hub.downlinks - wanted, random.Below(3));
  std::unordered_set<int> passive;
  while (static_cast<int>(passive.size()) < passiveCount) {
    int n = random.Below(hub.downlinks);
    // A node already active on the area is not made passive as well, so the two lists never
    // overlap.
    if (chosen.count(n) == 0) passive.insert(n);
  }
  for (int n : chosen) {
    area.active.push_back(hub.nodes[static_cast<size_t>(n)].address);
    // Each node gets the area's index at most once per area, so its list ends up in ascending area
    // order whatever order the set is walked in.
    hub.nodes[static_cast<size_t>(n)].active.push_back(index);
  }
  for (int n : passive) {
    area.passive.push_back(hub.nodes[static_cast<size_t>(n)].address);
    hub.nodes[static_cast<size_t>(n)].passive.push_back(index);
  }
  // The order of an unordered_set depends on the library; sorting makes the area's list
  // independent of it.
  std::sort(area.active.begin(), area.active.end(), AddressLess());
  std::sort(area.passive.begin(), area.passive.end(), AddressLess());
}

void DrawAreas(const HubShape& shape, Random& random, Hub& hub) {
  // Sized once, before any area is drawn, so references into the vector stay valid throughout.
  hub.areas.resize(static_cast<size_t>(shape.areas));
  for (int i = 0; i < shape.areas; ++i) {
    Area& area = hub.areas[static_cast<size_t>(i)];
    // The area's index at the end keeps tags apart even when region and topics come out the same.
    area.tag = Format("%s.%s.%s%d", kRegions[random.Below(Count(kRegions))],
                      kTopics[random.Below(Count(kTopics))], kTopics[random.Below(Count(kTopics))],
                      i);
    area.group = random.Below(kGroupCount);
    area.passthrough = random.Chance(shape.passthroughShare);
    DrawAreaLinks(shape, i, random, hub);
  }
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
  // Binary mode keeps the carriage returns and raw bytes of the messages as they are.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close can fail when buffered data does not fit on the disk, so its result counts like that
  // of the write.
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

std::string UplinkListName(int u) { return Format("uplink%d.lst", u + 1); }

// The forms go round: uplinks 0, 1 and 2 get '!', '#' and '%', and uplink 3 gets '!' again. The
// same character stands before the list name in tolm.cfg and selects the layout in ListLine, so
// the two always agree.
char UplinkListForm(int u) { return "!#%"[u % 3]; }

std::string MainConfigText(const HubShape& shape, Random& random, const Hub& hub) {
  std::string text = "; Synthetic hub: " + ShapeText(shape) + "\n";
  text += "Address 2:5020/1\n";
  for (const char* alias : kAliases) {
    // Leaves out the lower-case spelling, which only the requests use.
    if (alias[0] != 'q') text += Format("Alias %s\n", alias);
  }
  text += "NetMail netmail\nSquishCfg Squish.cfg\nLogFile tolm.log\nRescan rescan\n";
  text += "Origin Synthetic hub for the scan benchmark\n\n";
  // Walks the uplinks too, so each of them has a Node line with a password besides its Uplink
  // line.
  for (const Node& node : hub.nodes) {
    text += Format("Node %s %s %s%s \"%s\"\n", AddressText(node.address).c_str(),
                   node.password.c_str(), GroupLetters(node.groups).c_str(),
                   random.Chance(0.2) ? " +R" : "", node.sysop.c_str());
  }
  text += "\n";
  for (int u = 0; u < shape.uplinks; ++u) {
    const Node& uplink = hub.nodes[static_cast<size_t>(hub.downlinks + u)];
    // For the first uplink this gives "Uplink 2:5020/2 !uplink1.lst".
    text += Format("Uplink %s %c%s\n", AddressText(uplink.address).c_str(), UplinkListForm(u),
                   UplinkListName(u).c_str());
  }
  text += "\n";
  std::vector<int> order(hub.areas.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Areas appear in random order, and SquishConfigText shuffles again, so position in one file
  // says nothing about position in the other.
  Shuffle(order, random);
  for (int i : order) {
    const Area& area = hub.areas[static_cast<size_t>(i)];
    text += Format("EchoArea %s %c \"Discussion of %s\"%s%s\n", area.tag.c_str(),
                   GroupLetter(area.group), area.tag.c_str(), area.passthrough ? " +U" : "",
                   AddressListText(area.passive, kMain).c_str());
  }
  return text;
}

std::string SquishConfigText(const HubShape& shape, Random& random, const Hub& hub,
                             HubFiles& files) {
  std::string text = "; Synthetic tosser configuration: " + ShapeText(shape) + "\n";
  text += "Address 2:5020/1\nNetArea NETMAIL netmail\nBadArea BAD_MSGS badarea\n";
  text += "DupeArea DUPES dupes\n\n";
  std::vector<int> order(hub.areas.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  Shuffle(order, random);
  for (int i : order) {
    const Area& area = hub.areas[static_cast<size_t>(i)];
    // Counts the links as written, the uplink feeds included.
    files.activeLinks += static_cast<std::int64_t>(area.active.size());
    // The path is numbered by the area's index, not by its place in the shuffled file.
    text += Format("EchoArea %s msgbase/a%05d%s -$m500%s\n", area.tag.c_str(), i,
                   area.passthrough ? " -0" : "", AddressListText(area.active, kMain).c_str());
  }
  return text;
}

// One list line naming tag in the list's form.
std::string ListLine(char form, const std::string& tag, int number) {
  // The tag comes first for '!', second after a path for '#', and first before a number and a
  // description marked by '=' for the last form, '%'.
  switch (form) {
    case '!':
      return Format("%s Area list entry %d\n", tag.c_str(), number);
    case '#':
      return Format("msgbase/u%06d %s Area list entry %d\n", number, tag.c_str(), number);
    default:
      return Format("%s %d =Area list entry %d\n", tag.c_str(), number % 97, number);
  }
}

// Part of each list names areas the hub carries; the rest are areas only that uplink has.
std::string UplinkListText(const HubShape& shape, int u, Random& random, Hub& hub) {
  std::string text = Format("; Area list of uplink %d\n", u + 1);
  // A reference, so the tags pushed below are kept in the hub for the queue and the requests.
  std::vector<std::string>& only = hub.uplinkOnlyTags[static_cast<size_t>(u)];
  for (int k = 0; k < shape.uplinkListLines; ++k) {
    std::string tag;
    // The first test also guards the draw from the areas. The same area may be drawn twice and so
    // be listed twice.
    if (!hub.areas.empty() && random.Chance(0.4)) {
      tag = hub.areas[static_cast<size_t>(random.Below(static_cast<int>(hub.areas.size())))].tag;
    } else {
      // No region starts with U and a digit, so this prefix keeps the tag apart from the hub's
      // own, and k keeps it unique within the list.
      tag = Format("U%d.%s.%s%d", u + 1, kRegions[random.Below(Count(kRegions))],
                   kTopics[random.Below(Count(kTopics))], k);
      only.push_back(tag);
    }
    text += ListLine(UplinkListForm(u), tag, k);
  }
  return text;
}

// A tag the hub lacks: mostly one that some uplink carries, else one that nobody has.
std::string UnknownTag(Random& random, const Hub& hub) {
  // Only uplinks with tags of their own are collected, since drawing from an empty list would read
  // past its end.
  std::vector<int> nonEmpty;
  for (size_t u = 0; u < hub.uplinkOnlyTags.size(); ++u) {
    if (!hub.uplinkOnlyTags[u].empty()) nonEmpty.push_back(static_cast<int>(u));
  }
  // When no uplink has such tags, the first test decides alone and the chance is not drawn.
  if (nonEmpty.empty() || random.Chance(0.3)) {
    return Format("NOWHERE.%s.%s%d", kRegions[random.Below(Count(kRegions))],
                  kTopics[random.Below(Count(kTopics))], random.Below(1000000));
  }
  const auto& tags =
      hub.uplinkOnlyTags[static_cast<size_t>(nonEmpty[static_cast<size_t>(
          random.Below(static_cast<int>(nonEmpty.size())))])];
  return tags[static_cast<size_t>(random.Below(static_cast<int>(tags.size())))];
}

// Days stop at 28 so that each date exists in every month. The result looks like
// 05-Jan-24@14:03:07.
std::string DateText(Random& random) {
  return Format("%2.2d-%s-%2.2d@%2.2d:%2.2d:%2.2d", random.Between(1, 28),
                kMonths[random.Below(12)], 24, random.Below(24), random.Below(60),
                random.Below(60));
}

std::string QueueText(const HubShape& shape, Random& random, const Hub& hub) {
  std::string text;
  // Without an uplink or a downlink there is nobody to name in an entry, and the draws below would
  // index an empty range. The queue is then an empty file.
  if (shape.uplinks == 0 || hub.downlinks == 0) return text;
  for (int i = 0; i < shape.queueEntries; ++i) {
    const Node& node = hub.nodes[static_cast<size_t>(random.Below(hub.downlinks))];
    int u = random.Below(shape.uplinks);
    const Node& uplink = hub.nodes[static_cast<size_t>(hub.downlinks + u)];
    // The tag comes from the very uplink the entry waits at. The made-up tag below serves when
    // that uplink's list has no areas of its own.
    const auto& tags = hub.uplinkOnlyTags[static_cast<size_t>(u)];
    std::string tag = tags.empty() ? Format("QUEUED.AREA%d", i)
                                   : tags[static_cast<size_t>(
                                         random.Below(static_cast<int>(tags.size())))];
    text += Format("%s %s %s %s\n", AddressText(node.address).c_str(),
                   AddressText(uplink.address).c_str(), tag.c_str(), DateText(random).c_str());
  }
  return text;
}

// Needs at least one area, which WriteHub ensures. The reference points into the hub and lives as
// long as its areas do.
const std::string& RandomTag(Random& random, const Hub& hub) {
  return hub.areas[static_cast<size_t>(random.Below(static_cast<int>(hub.areas.size())))].tag;
}

// An area the node may link, found in a few tries; any area otherwise.
const std::string& LinkableTag(Random& random, const Hub& hub, const Node& node) {
  // The number of tries is bounded, so a node that reads few groups cannot hold up the generator;
  // the fallback may name an area outside its groups.
  for (int tries = 0; tries < 4; ++tries) {
    const Area& area =
        hub.areas[static_cast<size_t>(random.Below(static_cast<int>(hub.areas.size())))];
    if ((node.groups >> area.group) & 1u) return area.tag;
  }
  return RandomTag(random, hub);
}

// A group letter the node reads.
char NodeGroupLetter(Random& random, const Node& node) {
  // Never empty, because DrawNodes gives every node group A.
  std::string letters = GroupLetters(node.groups);
  return letters[static_cast<size_t>(random.Below(static_cast<int>(letters.size())))];
}

std::string CommandLine(const HubShape& shape, Random& random, const Hub& hub,
                        const Node& node) {
  // Decided first, so the shares below apply only to the lines that name something the hub has.
  if (random.Chance(shape.unknownShare)) {
    const char* sign = random.Chance(0.7) ? "+" : "";
    return Format("%s%s", sign, UnknownTag(random, hub).c_str());
  }
  // One roll is tested against rising bounds: 45% link an area, 25% drop one the node has, 20%
  // give a bare tag, 9% drop any area and 1% are group commands.
  double roll = random.Unit();
  if (roll < 0.45) return Format("+%s", LinkableTag(random, hub, node).c_str());
  // A node without active links falls through, so a roll of 0.5 gives it a bare tag instead.
  if (roll < 0.70 && !node.active.empty()) {
    int area = node.active[static_cast<size_t>(random.Below(static_cast<int>(node.active.size())))];
    return Format("-%s", hub.areas[static_cast<size_t>(area)].tag.c_str());
  }
  if (roll < 0.90) return LinkableTag(random, hub, node);
  if (roll < 0.99) return Format("-%s", RandomTag(random, hub).c_str());
  // Group commands are rare: one links or passivates a thousand areas at once.
  switch (random.Below(4)) {
    case 0:
      // The doubled percent sign prints as one, so the line reads, for example, "%PASSIVE C".
      return Format("%%PASSIVE %c", NodeGroupLetter(random, node));
    case 1:
      return Format("%%ACTIVE %c", NodeGroupLetter(random, node));
    case 2:
      return Format("%%ALL %c", NodeGroupLetter(random, node));
    default:
      return Format("-%%ALL %c", NodeGroupLetter(random, node));
  }
}

std::string HeaderDate(Random& random) {
  // Two spaces part date and time, as in the header of a FidoNet stored message; DateText has the
  // queue's own form.
  return Format("%2.2d %s %2.2d  %2.2d:%2.2d:%2.2d", random.Between(1, 28),
                kMonths[random.Below(12)], 24, random.Below(24), random.Below(60),
                random.Below(60));
}

// One request of the node: kludges naming it, the command lines, a tear line.
std::string RequestMessage(const HubShape& shape, Random& random, const Hub& hub,
                           const Node& node, HubFiles& files) {
  test::TestMsg msg;
  msg.fromName = node.sysop;
  msg.toName = kAliases[random.Below(Count(kAliases))];
  // The password travels in the subject line; a report switch may be added to it further down.
  msg.subject = node.password;
  msg.dateTime = HeaderDate(random);
  // These header fields carry only net and node. Zone and point follow in the kludge lines of the
  // text.
  msg.origNet = static_cast<std::uint16_t>(node.address.net);
  msg.origNode = static_cast<std::uint16_t>(node.address.node);
  msg.destNet = static_cast<std::uint16_t>(kMain.net);
  msg.destNode = static_cast<std::uint16_t>(kMain.node);
  msg.attribute = 0x0001;  // Private

  const NetAddress& a = node.address;
  // INTL names the destination before the origin, hence the hub comes first. Each kludge starts
  // with byte 1 and ends with a carriage return.
  std::string text = Format("\x01INTL %d:%d/%d %d:%d/%d\r", kMain.zone, kMain.net, kMain.node,
                            a.zone, a.net, a.node);
  // The literal is split because a hex escape takes all hex digits that follow, and the F of FMPT
  // would become part of it. INTL and MSGID start with letters that are no hex digits. The line is
  // written only for points.
  if (a.point != 0) text += Format("\x01" "FMPT %d\r", a.point);
  // The low 32 bits of a draw give the eight hex digits of the serial number.
  text += Format("\x01MSGID: %s %08llx\r",
                 a.point != 0 ? Format("%d:%d/%d.%d", a.zone, a.net, a.node, a.point).c_str()
                              : Format("%d:%d/%d", a.zone, a.net, a.node).c_str(),
                 static_cast<unsigned long long>(random.Next() & 0xFFFFFFFFull));

  std::vector<std::string> lines;
  // With 10 lines per request, half is 5 and the count runs from 5 to 15, with a mean of 10. The
  // lower bound of one keeps a request from being empty.
  const int half = std::max(1, shape.linesPerRequest / 2);
  const int count = random.Between(half, std::max(half, shape.linesPerRequest + half));
  for (int i = 0; i < count; ++i) lines.push_back(CommandLine(shape, random, hub, node));
  if (random.Chance(shape.reportShare)) {
    const bool list = random.Chance(0.5);
    // Half of the reports are asked for by a switch after the password in the subject, the other
    // half by a line in the body.
    if (random.Chance(0.5)) {
      msg.subject += list ? " -L" : " -Q";
    } else {
      // The added one lets the command also land after the last line.
      lines.insert(lines.begin() + random.Below(static_cast<int>(lines.size()) + 1),
                   list ? "%LIST" : "%QUERY");
    }
  }
  for (const std::string& line : lines) text += line + "\r";
  // Includes a %LIST or %QUERY line in the body, but not a switch in the subject.
  files.commandLines += static_cast<int>(lines.size());
  text += "--- Synthetic point editor 1.0\r";
  msg.text = text;
  return test::EncodeMsg(msg, true);
}

bool WriteRequests(const HubShape& shape, const std::string& dir, Random& random,
                   const Hub& hub, HubFiles& files, std::string& error) {
  const std::string netmail = dir + "/netmail";
  // Creates missing parents as well and accepts a directory that is already there.
  std::filesystem::create_directories(netmail);
  std::vector<int> senders(static_cast<size_t>(hub.downlinks));
  for (size_t i = 0; i < senders.size(); ++i) senders[i] = static_cast<int>(i);
  // After the shuffle, the first requests come from different nodes; a node sends a second one
  // only when all the others have sent theirs.
  Shuffle(senders, random);
  for (int i = 0; i < shape.requests && !senders.empty(); ++i) {
    // More requests than nodes: the senders come round again.
    const Node& node = hub.nodes[static_cast<size_t>(senders[static_cast<size_t>(i) % senders.size()])];
    std::string bytes = RequestMessage(shape, random, hub, node, files);
    // Message files are numbered from 1 without gaps. The first failed write ends the run with
    // error set.
    if (!WriteFile(Format("%s/%d.msg", netmail.c_str(), i + 1), bytes, error)) return false;
    files.netmailBytes += static_cast<std::int64_t>(bytes.size());
    ++files.messages;
  }
  return true;
}

}  // namespace

// Also written into the first line of both configs, so a generated hub shows the options it was
// made with. Shares are printed as percentages, 0.5 as 50%.
std::string ShapeText(const HubShape& s) {
  return Format(
      "%d areas x %d links, %.0f%% pass-through, %d nodes, %d uplinks x %d list lines, "
      "%d requests x %d lines, %.0f%% unknown, %.0f%% reports, %d queued, seed %llu",
      s.areas, s.linksPerArea, s.passthroughShare * 100, s.nodes, s.uplinks, s.uplinkListLines,
      s.requests, s.linesPerRequest, s.unknownShare * 100, s.reportShare * 100, s.queueEntries,
      static_cast<unsigned long long>(s.seed));
}

// The option names must match those in SetShapeOption, which does the parsing.
const char* const kShapeOptionsHelp =
    "  --areas N          echo areas (20000)\n"
    "  --links N          average active links per area (50)\n"
    "  --passthrough F    share of pass-through areas (0.5)\n"
    "  --nodes N          downlink nodes (2000)\n"
    "  --uplinks N        uplinks, each with an area list (3)\n"
    "  --list-lines N     lines of each uplink area list (20000)\n"
    "  --requests N       request messages, from different nodes (1000)\n"
    "  --lines N          average command lines per request (10)\n"
    "  --unknown F        share of lines naming areas the hub lacks (0.05)\n"
    "  --reports F        share of requests also asking %LIST or %QUERY (0.10)\n"
    "  --queue N          entries in tolm.que (10000)\n"
    "  --seed N           generator seed (1)\n";

namespace {

bool ReadInt(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be a number: "12x" stops before its end and fails, as do an empty text, an
  // overflow and a negative value.
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

bool ReadShare(std::string_view text, double& out) {
  // from_chars for double is missing in older libraries; strtod on a copy is enough here.
  std::string copy(text);
  // strtod needs a terminated string, which a string_view does not promise. It leaves end at the
  // first character it could not use, so "0.5x" is refused.
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || value < 0 || value > 1) return false;
  out = value;
  return true;
}

}  // namespace

// Returns false both for a name it does not know and for a value it cannot read; the caller gets
// no hint which of the two it was.
bool SetShapeOption(std::string_view name, std::string_view value, HubShape& shape) {
  struct IntOption {
    std::string_view name;
    // A pointer to member lets one loop set any of the integer fields, so a further integer option
    // needs only a row in the table and a line in the help.
    int HubShape::*field;
  };
  static const IntOption kInts[] = {
      {"--areas", &HubShape::areas},           {"--links", &HubShape::linksPerArea},
      {"--nodes", &HubShape::nodes},           {"--uplinks", &HubShape::uplinks},
      {"--list-lines", &HubShape::uplinkListLines}, {"--requests", &HubShape::requests},
      {"--lines", &HubShape::linesPerRequest}, {"--queue", &HubShape::queueEntries},
  };
  for (const IntOption& option : kInts) {
    if (name == option.name) return ReadInt(value, shape.*option.field);
  }
  if (name == "--passthrough") return ReadShare(value, shape.passthroughShare);
  if (name == "--unknown") return ReadShare(value, shape.unknownShare);
  if (name == "--reports") return ReadShare(value, shape.reportShare);
  // The seed is a 64-bit unsigned number, too wide for ReadInt, so it is parsed here under the
  // same rule that the whole text must be used.
  if (name == "--seed") {
    std::uint64_t seed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (ec != std::errc() || end != value.data() + value.size()) return false;
    shape.seed = seed;
    return true;
  }
  return false;
}

bool WriteHub(const HubShape& shape, const std::string& dir, HubFiles& files,
              std::string& error) {
  // Counts are added up during the run, so they start from zero even when the caller passes a used
  // object.
  files = HubFiles{};
  // The drawing steps pick from areas and downlinks and rely on both being there. Zero uplinks are
  // allowed.
  if (shape.areas < 1 || shape.nodes < 1 || shape.linksPerArea < 1) {
    error = "a hub needs at least one area, one node and one link per area";
    return false;
  }
  // One generator feeds all the steps in turn, so an extra draw anywhere changes everything drawn
  // after it.
  Random random(shape.seed);
  Hub hub;
  hub.uplinkOnlyTags.resize(static_cast<size_t>(std::max(0, shape.uplinks)));
  DrawNodes(shape, random, hub);
  DrawAreas(shape, random, hub);
  // This also creates dir itself, which must exist before the first list is written, as WriteFile
  // creates no directories.
  std::filesystem::create_directories(dir + "/badarea");

  std::int64_t listBytes = 0;
  for (int u = 0; u < shape.uplinks; ++u) {
    // Has to run before QueueText and WriteRequests, because it fills the tags that only an uplink
    // carries.
    std::string list = UplinkListText(shape, u, random, hub);
    if (!WriteFile(dir + "/" + UplinkListName(u), list, error)) return false;
    listBytes += static_cast<std::int64_t>(list.size());
  }
  files.listBytes = listBytes;
  // The three texts are built before any of them is written, and in this order, since each takes
  // its draws from the shared generator.
  std::string main = MainConfigText(shape, random, hub);
  std::string squish = SquishConfigText(shape, random, hub, files);
  std::string queue = QueueText(shape, random, hub);
  if (!WriteFile(dir + "/tolm.cfg", main, error) ||
      !WriteFile(dir + "/Squish.cfg", squish, error) ||
      !WriteFile(dir + "/tolm.que", queue, error)) {
    return false;
  }
  files.mainConfigBytes = static_cast<std::int64_t>(main.size());
  files.squishConfigBytes = static_cast<std::int64_t>(squish.size());
  files.queueBytes = static_cast<std::int64_t>(queue.size());
  // Comes last because the command lines need the finished links of each node and the tags of the
  // uplink lists.
  return WriteRequests(shape, dir, random, hub, files, error);
}

}  // namespace tolm::bench

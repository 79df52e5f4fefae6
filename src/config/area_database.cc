// Lookups and list operations of the area database, with their exact matching rules.
#include "config/area_database.h"

#include <algorithm>
#include <cstring>

namespace tolm {
namespace {

// The four parts as one number, for the hash tables (which need no order): the record's own
// bytes, read in one load, since the link index takes the key of each of a hub's million links.
std::uint64_t AddressKey(const NetAddress& a) {
  static_assert(sizeof(NetAddress) == sizeof(std::uint64_t));
  std::uint64_t key;
  std::memcpy(&key, &a, sizeof key);
  return key;
}

std::string CutAtBlank(std::string_view text) {
  size_t blank = text.find(' ');
  return std::string(blank == std::string_view::npos ? text : text.substr(0, blank));
}

}  // namespace

void InsertLinkInside(const NetAddress& address, LinkList& list) {
  // upper_bound keeps equal entries in front.
  list.insert(std::upper_bound(list.begin(), list.end(), address, AddressLess()), address);
}

bool RemoveLink(const NetAddress& address, LinkList& list) {
  auto it = std::lower_bound(list.begin(), list.end(), address, AddressLess());
  if (it == list.end() || !(*it == address)) return false;
  list.erase(it);
  return true;
}

void AppendTag(TagList& list, std::string_view text, std::int32_t value) {
  list.push_back(TagItem{CutAtBlank(text), value});
}

void AppendCreatedArea(CreatedAreaList& list, std::string_view tag, const AutoCreateRule& rule) {
  list.push_back(CreatedArea{CutAtBlank(tag), rule.uplink});
}

void AreaDatabase::AddArea(AreaEntry area) {
  LongestTag = std::max(LongestTag, static_cast<int>(area.tag.size()));
  areas.push_back(std::move(area));
  tableBuilt_ = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(tagSlots_);
}

void AreaDatabase::AddNode(NodeEntry node) { nodes.push_back(std::move(node)); }

void AreaDatabase::AddOwnAddress(const NetAddress& address) {
  if (ownAddresses.empty()) {
    MainAddress = address;
    SenderAddress = address;
  }
  ownAddresses.push_back(address);
}

void AreaDatabase::BuildAreaTable() {
  // The order is found on indexes and then carried out once: an area entry is large, and a
  // merge sort would move each one a dozen times or more.
  std::vector<size_t> order(areas.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return CompareNames(areas[a].tag, areas[b].tag) < 0;
  });
  // Place i receives the entry at order[i]: each cycle of the permutation is walked once.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    AreaEntry held = std::move(areas[start]);
    size_t place = start;
    while (order[place] != start) {
      const size_t from = order[place];
      areas[place] = std::move(areas[from]);
      order[place] = place;
      place = from;
    }
    areas[place] = std::move(held);
    order[place] = place;
  }
  firstInOrder = kNoArea;
  for (AreaEntry& area : areas) area.nextInOrder = kNoArea;
  int* link = &firstInOrder;
  auto append = [&](int index) {
    *link = index;
    link = &areas[static_cast<size_t>(index)].nextInOrder;
  };
  if (!settings.SortByGroup) {
    for (int i = 0; i < areaCount(); ++i) append(i);
  } else {
    // An area holding more than one group bit is chained once, under its first letter;
    // chaining it twice would close the chain into a loop.
    std::vector<bool> chained(areas.size(), false);
    for (int bit = 0; bit < 26; ++bit) {
      for (int i = 0; i < areaCount(); ++i) {
        size_t index = static_cast<size_t>(i);
        if (!chained[index] && TestBit(bit, areas[index].group)) {
          chained[index] = true;
          append(i);
        }
      }
    }
  }
  *link = kNoArea;
  tableBuilt_ = true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(tagSlots_);
}

namespace {

// The search of the sorted table, as the table's own order requires it.
int SearchTable(const std::vector<AreaEntry>& areas, std::string_view tag) {
  const int count = static_cast<int>(areas.size());
  int low = 0;
  int high = count;
  while (high >= low) {
    int middle = low + (high - low) / 2;
    if (middle < 0 || middle >= count) return -1;
    int cmp = CompareNames(tag, areas[static_cast<size_t>(middle)].tag);
    if (cmp < 0) {
      high = middle - 1;
    } else if (cmp > 0) {
      low = middle + 1;
    } else {
      return middle;
    }
  }
  return -1;
}

}  // namespace

namespace {

// A hash of the name as CompareNames sees it: a..z folded, ended by a zero byte.
std::uint32_t NameHash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    if (c == '\0') break;
    const unsigned char u = static_cast<unsigned char>(c);
    h = (h ^ ((u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u)) * 0x100000001b3ull;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

void AreaDatabase::MakeTagIndex() const {
  size_t size = 16;
  while (size < 2 * areas.size()) size *= 2;
  tagSlots_.assign(size, {0, 0});
  const size_t mask = size - 1;
  // Names that compare equal hash alike: only neighbours of equal hashes need comparing.
  std::vector<std::uint32_t> hashes(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) hashes[i] = NameHash(areas[i].tag);
  auto same = [&](size_t a, size_t b) {
    return hashes[a] == hashes[b] && CompareNames(areas[a].tag, areas[b].tag) == 0;
  };
  for (size_t i = 0; i < areas.size(); ++i) {
    // Names that compare equal stand side by side in the sorted table: each gets one slot,
    // holding the area that the search finds.
    if (i > 0 && same(i, i - 1)) continue;
    const bool twin = i + 1 < areas.size() && same(i, i + 1);
    const int found = twin ? SearchTable(areas, areas[i].tag) : static_cast<int>(i);
    if (found < 0) continue;
    const std::uint32_t hash = hashes[i];
    size_t at = hash & mask;
    while (tagSlots_[at].second != 0) at = (at + 1) & mask;
    tagSlots_[at] = {hash, static_cast<std::uint32_t>(found) + 1};
  }
}

const AreaEntry* AreaDatabase::FindArea(std::string_view tag) const {
  if (!tableBuilt_) {
    const int found = SearchTable(areas, tag);
    return found < 0 ? nullptr : &areas[static_cast<size_t>(found)];
  }
  if (tagSlots_.empty()) MakeTagIndex();
  const std::uint32_t hash = NameHash(tag);
  const size_t mask = tagSlots_.size() - 1;
  for (size_t at = hash & mask; tagSlots_[at].second != 0; at = (at + 1) & mask) {
    if (tagSlots_[at].first != hash) continue;
    const AreaEntry& area = areas[tagSlots_[at].second - 1];
    if (CompareNames(tag, area.tag) == 0) return &area;
  }
  return nullptr;
}

AreaEntry* AreaDatabase::FindArea(std::string_view tag) {
  return const_cast<AreaEntry*>(static_cast<const AreaDatabase*>(this)->FindArea(tag));
}

const NodeEntry* AreaDatabase::FindNode(const NetAddress& address) const {
  // The index catches up with nodes added since the last lookup, so callers that fill `nodes`
  // directly are served too; emplace keeps the first node of an address.
  if (indexedNodes_ > nodes.size()) {
    nodeIndex_.clear();
    indexedNodes_ = 0;
  }
  for (; indexedNodes_ < nodes.size(); ++indexedNodes_) {
    nodeIndex_.emplace(AddressKey(nodes[indexedNodes_].address), indexedNodes_);
  }
  auto it = nodeIndex_.find(AddressKey(address));
  return it == nodeIndex_.end() ? nullptr : &nodes[it->second];
}

const NodeEntry* AreaDatabase::NextNode(const NodeEntry* node) const {
  if (nodes.empty()) return nullptr;
  if (node == nullptr) return &nodes.front();
  size_t index = static_cast<size_t>(node - nodes.data()) + 1;
  return index < nodes.size() ? &nodes[index] : nullptr;
}

const AliasEntry* AreaDatabase::FindAlias(std::string_view name) const {
  for (const AliasEntry& alias : aliases) {
    if (EqualNames(alias.name, name)) return &alias;
  }
  return nullptr;
}

const IgnoreEntry* AreaDatabase::FindIgnore(std::string_view name) const {
  for (const IgnoreEntry& ignore : ignores) {
    if (EqualNames(ignore.name, name)) return &ignore;
  }
  return nullptr;
}

const NetAddress* AreaDatabase::FindOwnAddress(const NetAddress& address) const {
  for (const NetAddress& own : ownAddresses) {
    if (own == address) return &own;
  }
  return nullptr;
}

NetAddress AreaDatabase::OwnAddressForZone(const NetAddress& address) const {
  for (const NetAddress& own : ownAddresses) {
    if (own.zone == address.zone) return own;
  }
  return MainAddress;
}

NetAddress AreaDatabase::BestOwnAddress(const NetAddress& destination) const {
  for (const NetAddress& own : ownAddresses) {
    if (own.zone == destination.zone && own.net == destination.net) return own;
  }
  return OwnAddressForZone(destination);
}

int AreaDatabase::CountForeignLinks(const LinkList& list) const {
  return static_cast<int>(std::count_if(list.begin(), list.end(),
                                        [&](const NetAddress& a) { return !(a == MainAddress); }));
}

NetAddress AreaDatabase::FirstForeignLink(const LinkList& list) const {
  for (const NetAddress& a : list) {
    if (FindOwnAddress(a) == nullptr) return a;
  }
  return NullAddress;
}

LinkState AreaDatabase::GetLinkState(const AreaEntry& area, const NetAddress& node) {
  if (FindLink(node, area.activeLinks)) return LinkState::Linked;
  if (FindLink(node, area.passiveLinks)) return LinkState::Passive;
  return LinkState::Unlinked;
}

void AreaDatabase::AddNotifyNode(const NetAddress& address) {
  for (const AddressTags& entry : NotifyNode) {
    if (entry.address == address) return;
  }
  NotifyNode.push_back(AddressTags{address, {}});
}

void AreaDatabase::AddNotifyNodeTag(const NetAddress& address, std::string_view tag) {
  for (AddressTags& entry : NotifyNode) {
    if (entry.address == address) {
      AppendTag(entry.tags, tag, 0);
      return;
    }
  }
}

void AreaDatabase::AddAnnounceArea(std::string_view name) {
  for (const NamedTags& entry : AnnounceArea) {
    if (EqualNames(entry.name, name)) return;
  }
  AnnounceArea.push_back(NamedTags{std::string(name), {}});
}

void AreaDatabase::AddAnnounceAreaTag(std::string_view name, std::string_view tag) {
  for (NamedTags& entry : AnnounceArea) {
    if (EqualNames(entry.name, name)) {
      AppendTag(entry.tags, tag, 0);
      return;
    }
  }
}

bool AreaDatabase::HasPendingArea(std::string_view tag) const {
  // A BadArea base or a run of %CREATE lines can name thousands of new areas: no walk per tag.
  if (indexedPending_ > PendingArea.size()) {
    pendingIndex_.clear();
    indexedPending_ = 0;
  }
  for (; indexedPending_ < PendingArea.size(); ++indexedPending_) {
    pendingIndex_.insert(NameKey(PendingArea[indexedPending_].tag));
  }
  return pendingIndex_.count(NameKey(tag)) != 0;
}

std::string AreaDatabase::UplinkRobotName(const NetAddress& address) const {
  for (const UplinkEntry& uplink : uplinks) {
    if (uplink.address == address && uplink.robotName) return *uplink.robotName;
  }
  for (const NodeRobotName& robot : settings.NodeRobot) {
    if (robot.address == address) return robot.name;
  }
  return settings.UplinkRobot;
}

void AreaDatabase::AddUplinkRequest(const NetAddress& address, std::string_view tag,
                                    std::int32_t value) {
  for (AddressTags& entry : UplinkRequests) {
    if (entry.address == address) {
      AppendTag(entry.tags, tag, value);
      return;
    }
  }
  UplinkRequests.push_back(AddressTags{address, {}});
  AppendTag(UplinkRequests.back().tags, tag, value);
}

void AreaDatabase::AddRequestLogTag(const NetAddress& address, std::string_view tag) {
  for (AddressTags& entry : RequestLogTags) {
    if (entry.address == address) {
      AppendTag(entry.tags, tag, 1);
      return;
    }
  }
  RequestLogTags.push_back(AddressTags{address, {}});
  AppendTag(RequestLogTags.back().tags, tag, 1);
}

namespace {

size_t SlotHash(std::uint64_t key) {
  key ^= key >> 29;
  key *= 0x9e3779b97f4a7c15ull;
  return static_cast<size_t>(key >> 32);
}

}  // namespace

inline std::uint32_t AreaDatabase::LinkSlotOf(std::uint64_t key) const {
  if (linkSlots_.empty()) return kNoSlot;
  const size_t mask = linkSlots_.size() - 1;
  for (size_t at = SlotHash(key) & mask;; at = (at + 1) & mask) {
    const LinkSlot& slot = linkSlots_[at];
    if (slot.id == kNoSlot || slot.key == key) return slot.id;
  }
}

std::uint32_t AreaDatabase::AddLinkSlot(std::uint64_t key) const {
  // Kept at most half full, so that a search ends soon on an empty slot.
  if ((linkSlotCount_ + 1) * 2 > linkSlots_.size()) {
    std::vector<LinkSlot> old(std::max<size_t>(linkSlots_.size() * 2, 1024));
    old.swap(linkSlots_);
    const size_t mask = linkSlots_.size() - 1;
    for (const LinkSlot& slot : old) {
      if (slot.id == kNoSlot) continue;
      size_t at = SlotHash(slot.key) & mask;
      while (linkSlots_[at].id != kNoSlot) at = (at + 1) & mask;
      linkSlots_[at] = slot;
    }
  }
  const size_t mask = linkSlots_.size() - 1;
  size_t at = SlotHash(key) & mask;
  while (linkSlots_[at].id != kNoSlot) {
    if (linkSlots_[at].key == key) return linkSlots_[at].id;
    at = (at + 1) & mask;
  }
  linkSlots_[at] = LinkSlot{key, linkSlotCount_};
  return linkSlotCount_++;
}

void AreaDatabase::MakeLinkIndex() const {
  // Counted first, so that the area lists are allocated once at their size: a hub's million
  // links make this index a few megabytes, and there is no room for growth slack. The slot of
  // each link is noted on the way (while there are few enough addresses for two bytes), so
  // that the second pass need not look the links up again.
  constexpr std::uint32_t kNoted = 0xffff;
  size_t total = 0;
  for (const AreaEntry& area : areas) total += area.activeLinks.size() + area.passiveLinks.size();
  std::vector<std::uint16_t> noted(total);
  std::vector<int> lastArea;  // per slot: the last area counted, so that each counts once
  std::vector<std::uint32_t> counts;
  size_t next = 0;
  for (int i = 0; i < areaCount(); ++i) {
    const AreaEntry& area = areas[static_cast<size_t>(i)];
    for (const LinkList* list : {&area.activeLinks, &area.passiveLinks}) {
      for (const NetAddress& link : *list) {
        // Nearly every link is of an address seen before: the plain lookup comes first, and
        // only a new address pays for the insertion and its growth check.
        const std::uint64_t key = AddressKey(link);
        std::uint32_t id = LinkSlotOf(key);
        if (id == kNoSlot) {
          id = AddLinkSlot(key);
          counts.push_back(0);
          lastArea.push_back(-1);
        }
        noted[next++] = static_cast<std::uint16_t>(std::min(id, kNoted));
        if (lastArea[id] != i) {
          lastArea[id] = i;
          ++counts[id];
        }
      }
    }
  }
  linkStart_.assign(counts.size() + 1, 0);
  for (size_t id = 0; id < counts.size(); ++id) linkStart_[id + 1] = linkStart_[id] + counts[id];
  linkAreas_.assign(linkStart_.back(), 0);
  std::vector<std::uint32_t>& fill = counts;  // per slot: the next free place
  for (size_t id = 0; id < fill.size(); ++id) fill[id] = linkStart_[id];
  std::fill(lastArea.begin(), lastArea.end(), -1);
  size_t at = 0;
  for (int i = 0; i < areaCount(); ++i) {
    const AreaEntry& area = areas[static_cast<size_t>(i)];
    for (const LinkList* list : {&area.activeLinks, &area.passiveLinks}) {
      for (const NetAddress& link : *list) {
        std::uint32_t id = noted[at++];
        if (id == kNoted) id = LinkSlotOf(AddressKey(link));
        if (lastArea[id] != i) {
          lastArea[id] = i;
          linkAreas_[fill[id]++] = i;
        }
      }
    }
  }
}

std::vector<int> AreaDatabase::AreasLinking(const NetAddress& node) const {
  if (!linkIndexMade_) {
    linkIndexMade_ = true;
    MakeLinkIndex();
  }
  const std::uint64_t key = AddressKey(node);
  std::vector<int> indexes;
  if (const std::uint32_t id = LinkSlotOf(key); id != kNoSlot) {
    indexes.assign(linkAreas_.begin() + linkStart_[id], linkAreas_.begin() + linkStart_[id + 1]);
  }
  if (auto it = linkAdditions_.find(key); it != linkAdditions_.end()) {
    // The index's part is ascending already: only the additions are sorted, then merged in.
    const auto middle = static_cast<std::ptrdiff_t>(indexes.size());
    indexes.insert(indexes.end(), it->second.begin(), it->second.end());
    std::sort(indexes.begin() + middle, indexes.end());
    std::inplace_merge(indexes.begin(), indexes.begin() + middle, indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  }
  return indexes;
}

std::vector<AreaEntry*> AreaDatabase::AreasLinkingInOrder(const NetAddress& node) {
  MakeChainIndex();
  const std::vector<int> indexes = AreasLinking(node);
  std::vector<AreaEntry*> result;
  result.reserve(indexes.size());
  if (chainInTableOrder_) {
    // Ascending indexes are the iteration order itself.
    for (int index : indexes) result.push_back(&areas[static_cast<size_t>(index)]);
    return result;
  }
  std::vector<std::pair<int, AreaEntry*>> ordered;
  ordered.reserve(indexes.size());
  for (int index : indexes) {
    const int order = orderOf_[static_cast<size_t>(index)];
    if (order >= 0) ordered.emplace_back(order, &areas[static_cast<size_t>(index)]);
  }
  std::sort(ordered.begin(), ordered.end());
  for (const auto& entry : ordered) result.push_back(entry.second);
  return result;
}

void AreaDatabase::ForgetLinkIndex() {
  std::vector<LinkSlot>().swap(linkSlots_);
  linkSlotCount_ = 0;
  std::vector<std::uint32_t>().swap(linkStart_);
  std::vector<int>().swap(linkAreas_);
  std::unordered_map<std::uint64_t, std::vector<int>>().swap(linkAdditions_);
  linkIndexMade_ = false;
}

void AreaDatabase::NoteLink(const AreaEntry& area, const NetAddress& node) {
  if (!linkIndexMade_) return;  // made later from the links as they are then
  linkAdditions_[AddressKey(node)].push_back(static_cast<int>(&area - areas.data()));
}

void AreaDatabase::MakeChainIndex() const {
  if (!orderOf_.empty() || areas.empty()) return;
  orderOf_.assign(areas.size(), -1);
  int position = 0;
  for (const AreaEntry* area = NextArea(nullptr); area != nullptr; area = NextArea(area)) {
    orderOf_[static_cast<size_t>(area - areas.data())] = position++;
    auto same = [area](const std::pair<GroupSet, int>& g) { return g.first == area->group; };
    auto it = std::find_if(chainGroupCounts_.begin(), chainGroupCounts_.end(), same);
    if (it == chainGroupCounts_.end()) {
      chainGroupCounts_.emplace_back(area->group, 1);
    } else {
      ++it->second;
    }
  }
  chainInTableOrder_ = position == areaCount();
  for (int i = 0; chainInTableOrder_ && i < areaCount(); ++i) {
    chainInTableOrder_ = orderOf_[static_cast<size_t>(i)] == i;
  }
}

int AreaDatabase::CountInGroups(GroupSet groups) const {
  MakeChainIndex();
  int count = 0;
  for (const auto& [group, areasOfGroup] : chainGroupCounts_) {
    if ((group & groups) != 0) count += areasOfGroup;
  }
  return count;
}

int AreaDatabase::OrderOf(const AreaEntry& area) const {
  MakeChainIndex();
  return orderOf_[static_cast<size_t>(&area - areas.data())];
}

}  // namespace tolm

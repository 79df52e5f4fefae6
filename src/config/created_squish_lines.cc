// Created areas' tosser lines in the order of a regenerated tosser configuration.
#include "config/created_squish_lines.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "base/text.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// The place of a group in the iteration chain: A to Z, then groups outside them.
int GroupOrder(GroupSet group) {
  const int bit = group == 0 ? 32 : std::countr_zero(group);
  return bit < 26 ? bit : 26;
}

// The tag of an "EchoArea" line: its second word.
std::string LineTag(std::string_view line) {
  std::string word;
  const size_t pos = NextWord(line, 0, word);
  NextWord(line, pos, word);
  return word;
}

}  // namespace

CreatedSquishLines::CreatedSquishLines(const AreaDatabase& db, std::string_view text)
    : byGroup_(db.settings.SortByGroup) {
  std::unordered_map<std::string, GroupSet> groups;
  for (const PendingAreaEntry& pending : db.PendingArea) {
    if (pending.rule < db.autoCreateRules.size()) {
      groups.try_emplace(NameKey(pending.tag), db.autoCreateRules[pending.rule].group);
    }
  }
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t size = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(0, size);
    text.remove_prefix(size);
    std::string tag = LineTag(line);
    // A continuation line carries the same tag as the line before it.
    if (!chunks_.empty() && EqualNames(chunks_.back().tag, tag)) {
      chunks_.back().text.append(line);
      continue;
    }
    auto group = groups.find(NameKey(tag));
    chunks_.push_back(Chunk{std::move(tag), GroupOrder(group == groups.end() ? 0 : group->second),
                            std::string(line)});
  }
  std::stable_sort(chunks_.begin(), chunks_.end(), [this](const Chunk& a, const Chunk& b) {
    if (byGroup_ && a.groupOrder != b.groupOrder) return a.groupOrder < b.groupOrder;
    return CompareNames(a.tag, b.tag) < 0;
  });
}

bool CreatedSquishLines::Before(const Chunk& chunk, const AreaEntry& area) const {
  if (byGroup_) {
    const int areaOrder = GroupOrder(area.group);
    if (chunk.groupOrder != areaOrder) return chunk.groupOrder < areaOrder;
  }
  return CompareNames(chunk.tag, area.tag) < 0;
}

int CreatedSquishLines::WriteBefore(std::FILE* out, const AreaEntry* area) {
  for (; next_ < chunks_.size(); ++next_) {
    if (area != nullptr && !Before(chunks_[next_], *area)) break;
    if (int err = platform::WriteAll(out, chunks_[next_].text)) return err;
  }
  return 0;
}

}  // namespace tolm

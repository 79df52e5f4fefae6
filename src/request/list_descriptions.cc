// Descriptions from uplink area lists for areas created from BadArea or by %CREATE.
#include "request/list_descriptions.h"

#include <vector>

#include "base/text.h"
#include "queue/uplink_queue.h"

namespace tolm {
namespace {

bool NamesList(const std::string& mask) {
  return !mask.empty() && (mask[0] == '!' || mask[0] == '#' || mask[0] == '%');
}

}  // namespace

std::string QuotableDescription(std::string_view text) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // A control byte would break the line, a double quote end the quoted word early.
    if (byte < 32 || byte == 127 || c == '"') continue;
    if (out.empty() && c == ' ') continue;
    out.push_back(c);
  }
  if (out.size() > kMaxListDescription) out.resize(kMaxListDescription);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const ListDescriptions::List& ListDescriptions::Read(const std::string& mask) {
  auto found = lists_.find(mask);
  if (found != lists_.end()) return found->second;
  List& list = lists_[mask];
  std::vector<AreaListItem> items;
  // A list that cannot be read gives no description; the search went on past it already.
  if (!ReadAreaListItems(mask.substr(1), mask[0], items)) return list;
  for (AreaListItem& item : items) list.try_emplace(NameKey(item.tag), std::move(item.description));
  return list;
}

std::string ListDescriptions::For(const AutoCreateRule& rule, std::string_view tag) {
  if (!db_.settings.UplinkDescriptions) return std::string();
  std::vector<const std::string*> masks;
  for (const UplinkEntry& uplink : db_.uplinks) {
    if (uplink.address == rule.uplink && NamesList(uplink.areaMask))
      masks.push_back(&uplink.areaMask);
  }
  if (NamesList(rule.areaMask)) masks.push_back(&rule.areaMask);
  const std::string key = NameKey(tag);
  for (const std::string* mask : masks) {
    const List& list = Read(*mask);
    auto found = list.find(key);
    if (found == list.end()) continue;
    std::string description = QuotableDescription(found->second);
    if (!description.empty()) return description;
  }
  return std::string();
}

}  // namespace tolm

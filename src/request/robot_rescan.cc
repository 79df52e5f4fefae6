// Rescan requests carried out by the robot.
#include "request/robot_rescan.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "links/link_engine.h"

namespace tolm {
namespace {

// A decimal number of one to nine digits and nothing else; 0 otherwise.
std::int32_t CountOf(std::string_view digits) {
  // Nine digits give at most 999999999, which fits a 32-bit integer, so the multiplication below
  // cannot overflow. A ten-digit number counts as no number at all.
  if (digits.empty() || digits.size() > 9) return 0;
  std::int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

void WriteTaggedLine(Request& r, const std::string& tag, const char* word) {
  // "%RESCAN" goes in as an argument because its percent sign would be read as a conversion inside
  // the format string.
  WriteReceiptLine(
      r, Format("%s  %s %s %s", tag.c_str(), TagFill(r.ctx.db, tag).c_str(), "%RESCAN", word));
}

}  // namespace

RescanAsked ParseRescanAsked(std::string_view text) {
  RescanAsked asked;
  // The whole text is the tag until a valid option is found, so each early return yields an order
  // without count or days.
  asked.tag = std::string(text);
  size_t blank = text.find_last_of(" \t");
  if (blank == std::string_view::npos) return asked;
  std::string_view tag = text.substr(0, blank);
  while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
  std::string_view word = text.substr(blank + 1);
  if (tag.empty() || word.empty()) return asked;
  if (word[0] == '/') word.remove_prefix(1);
  std::int32_t count = 0;
  std::int32_t days = 0;
  if (word.size() > 2 && word[1] == '=' && (word[0] == 'R' || word[0] == 'r')) {
    count = CountOf(word.substr(2));
  } else if (word.size() > 2 && word[1] == '=' && (word[0] == 'D' || word[0] == 'd')) {
    // "AREA /R=50" gives count 50, "AREA D=7" gives days 7 and "AREA 200" gives count 200. A bare
    // number behind a slash, as in "AREA /200", is not taken as a count.
    days = CountOf(word.substr(2));
  } else if (text[blank + 1] != '/') {
    count = CountOf(word);
  }
  // A last word that gives no number stays part of the tag: "AREA R=0" is later looked up under
  // that full text.
  if (count == 0 && days == 0) return asked;
  asked.tag = std::string(tag);
  asked.count = count;
  asked.days = days;
  return asked;
}

RescanOrder OrderFor(const AreaDatabase& db, const RescanAsked& asked, const NetAddress& node,
                     bool* capped) {
  const std::int32_t cap = std::max<std::int32_t>(db.settings.RescanCap, 0);
  // With a cap of 500 and a default of 100, a count of 800 becomes 500 and is reported as capped.
  // Days alone start from 500, which is not reported, and a bare tag gets 100.
  std::int32_t count = asked.count > 0  ? asked.count
                       : asked.days > 0 ? cap
                                        : std::max<std::int32_t>(db.settings.RescanDefault, 0);
  if (capped != nullptr) *capped = count > cap;
  RescanOrder order;
  order.node = node;
  order.maxCount = static_cast<std::uint32_t>(std::min(count, cap));
  order.days = asked.days;
  return order;
}

std::uint64_t BytesBudget(const Settings& settings) {
  // Widened to 64 bits before the multiplication, since a large setting times 1024 would overflow
  // 32 bits.
  return static_cast<std::uint64_t>(std::max<std::int32_t>(settings.RescanBudgetKilobytes, 0)) *
         1024;
}

void WriteBytesReached(Request& r, const std::string& tag) {
  WriteTaggedLine(r, tag, "Denied");
  WriteReceiptLine(r, Format("    (the limit of %d KB per run is reached: ask again later)",
                             std::max<std::int32_t>(r.ctx.db.settings.RescanBudgetKilobytes, 0)));
}

// RescanBaseFound once per base and run: a request may name one area a thousand times.
bool BaseFoundInRun(RunState& state, const AreaEntry& area) {
  // The newline keeps path and options apart in the key; areas that share both share one result.
  const std::string key =
      area.squishPath.value_or(std::string()) + '\n' + area.squishOptions.value_or(std::string());
  // A failed lookup is remembered too, so an unreadable base is tried only once in the run.
  auto [it, added] = state.rescanBasesFound.try_emplace(key, false);
  if (added) it->second = RescanBaseFound(area);
  return it->second;
}

// The node's rescans of the run so far: a second line for an area is a duplicate, and no
// line goes past the budget. False with the receipt written when this one must not go on.
bool WithinNodeBounds(Request& r, const AreaEntry& area, const std::string& tag) {
  RescanUse& use = r.ctx.state.rescansOfNode[AddressOrderKey(r.sender)];
  // Only accepted orders enter this set, so an area denied earlier may be asked for again in the
  // same run.
  if (use.tags.count(NameKey(area.tag)) != 0) {
    WriteTaggedLine(r, tag, "Duplicate");
    return false;
  }
  const Settings& settings = r.ctx.db.settings;
  const std::int32_t budget = std::max<std::int32_t>(settings.RescanBudgetMessages, 0);
  // Reaching the limit is enough to deny, so a budget of zero denies each order. It also
  // guarantees that FitInBudget has something left to subtract from.
  if (use.messages >= static_cast<std::uint64_t>(budget)) {
    WriteTaggedLine(r, tag, "Denied");
    WriteReceiptLine(r, Format("    (the limit of %d messages per run is reached: ask again"
                               " later)",
                               budget));
    return false;
  }
  if (use.bytes >= BytesBudget(settings)) {
    WriteBytesReached(r, tag);
    return false;
  }
  return true;
}

// The order within what is left of the node's budget of the run: cut to the messages left,
// then to those whose bytes fit. False with the receipt written when none fit.
bool FitInBudget(Request& r, RescanOrder& order, const std::string& tag, bool& cut) {
  RescanUse& use = r.ctx.state.rescansOfNode[AddressOrderKey(r.sender)];
  const Settings& settings = r.ctx.db.settings;
  // Needs WithinNodeBounds to have passed first: with the budget already used up, this unsigned
  // subtraction could wrap to a huge number.
  const std::uint64_t left =
      static_cast<std::uint64_t>(std::max<std::int32_t>(settings.RescanBudgetMessages, 0)) -
      use.messages;
  // With a budget of 1000 and 900 used, 100 are left, so an order for 300 is cut to 100.
  cut = order.maxCount > left;
  if (cut) order.maxCount = static_cast<std::uint32_t>(left);
  bool cutByBytes = false;
  const std::uint64_t bytes =
      FitRescanOrder(order, BytesBudget(settings) - use.bytes, r.ctx.clock.Now(), cutByBytes);
  // Returns before anything is charged, so a denied order uses up none of the budget.
  if (cutByBytes && order.maxCount == 0) {
    WriteBytesReached(r, tag);
    return false;
  }
  cut = cut || cutByBytes;
  // Charged when the order is accepted, not when it is carried out, so the next rescan line of
  // this run sees the smaller remainder.
  use.messages += order.maxCount;
  use.bytes += bytes;
  return true;
}

void DecideRobotRescan(Request& r, std::string_view text) {
  DecideRobotRescan(r, ParseRescanAsked(text));
}

void DecideCommandRescan(Request& r, const RescanAsked& asked) {
  // This flag is tested only on this path; the overload that takes plain text goes straight to the
  // common checks.
  if (HasLetter('R', r.node.flags) == 0) {
    WriteTaggedLine(r, asked.tag, "Denied");
    WriteReceiptLine(r, "    (the node has no flag R)");
    return;
  }
  DecideRobotRescan(r, asked);
}

void DecideRobotRescan(Request& r, const RescanAsked& asked) {
  AreaDatabase& db = r.ctx.db;
  const AreaEntry* area = db.FindArea(asked.tag);
  // Unknown, passthru and inaccessible areas get the same answer, so the receipt does not reveal
  // which of them applied.
  if (area == nullptr || (area->state & kPassthru) != 0 ||
      !AreaDatabase::HasGroupAccess(*area, r.node)) {
    WriteTaggedLine(r, asked.tag, "Denied");
    return;
  }
  if (!db.squishOutbound) {
    r.ctx.log.LogMessage(0, " * Rescan of %s: no Outbound line in the tosser's configuration",
                         area->tag.c_str());
    WriteTaggedLine(r, asked.tag, "Denied");
    return;
  }
  if (!WithinNodeBounds(r, *area, asked.tag)) return;
  if (!BaseFoundInRun(r.ctx.state, *area)) {
    r.ctx.log.LogMessage(0, " * Rescan of %s: its message base %s cannot be read",
                         area->tag.c_str(),
                         LoggableText(area->squishPath.value_or(std::string())).c_str());
    WriteTaggedLine(r, asked.tag, "Denied");
    WriteReceiptLine(r, "    (the message base of this area cannot be read)");
    return;
  }
  bool capped = false;
  RescanOrder order = OrderFor(db, asked, r.sender, &capped);
  order.tag = area->tag;
  // Must come before FitInBudget, which charges the node: an order that fails here costs nothing.
  if (!ResolveRescanOrder(db, order)) {
    WriteTaggedLine(r, asked.tag, "Denied");
    return;
  }
  bool cutByBudget = false;
  if (!FitInBudget(r, order, asked.tag, cutByBudget)) return;
  WriteTaggedLine(r, asked.tag, "Accepted");
  // Both limits may have applied. The budget's is named then, because it set the final number.
  if (cutByBudget) {
    WriteReceiptLine(r, Format("    (at most %u messages: the limit of this system for one run)",
                               static_cast<unsigned>(order.maxCount)));
  } else if (capped) {
    WriteReceiptLine(r, Format("    (at most %u messages: the limit of this system)",
                               static_cast<unsigned>(order.maxCount)));
  }
  r.ctx.state.rescansOfNode[AddressOrderKey(r.sender)].tags.insert(NameKey(area->tag));
  r.effects.rescanOrders.push_back(std::move(order));
}

}  // namespace tolm

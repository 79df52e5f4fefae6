// The pending rescans file: a heading, one step a line, "end"; written whole and renamed into
// place, so a kill leaves the old set or the new one.
#include "mail/rescan_pending.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "base/format.h"
#include "base/text.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// Turns the set of pending rescans into text and back, and keeps it on disk. A run reads it with
// ReadPendingRescans and merges new orders with AddPendingRescans, which changes memory only, so
// WritePendingRescans must follow for the change to last. ReadLine and PendingRescansText are two
// halves of one format: a keyword or word count altered in one must be altered in the other, or
// the next read sets the whole file aside.
constexpr const char* kHeading = "tolm rescans 1";
constexpr std::int64_t kMaxPendingSize = std::int64_t{64} << 20;

std::string Escape(std::string_view text) { return RecordWord(text); }


// "order" tag node count days base squish outbound home-zone ours first-failure.
bool ReadOrder(const std::vector<std::string>& w, PendingRescan& out) {
  // Relies on ReadLine having checked for 11 words: w[0] is the keyword, w[1] to w[9] hold the
  // order and w[10] the stamp.
  return ReadRescanOrderWords(w, 1, out.order) && !out.order.tag.empty() &&
         RecordNumber(w[10], 0, UINT32_MAX, out.firstFailure);
}

}  // namespace

std::string PendingRescansText(const PendingRescans& pending) {
  std::string out = std::string(kHeading) + "\n";
  for (const std::string& id : pending.runIds) out += "run " + Escape(id) + "\n";
  for (const PendingRescan& p : pending.rescans) {
    out += "order " + RescanOrderWords(p.order) +
           Format(" %u\n", static_cast<unsigned>(p.firstFailure));
  }
  for (const RescanSending& s : pending.sending) {
    if (s.sent) {
      out += "sent " + Escape(AddressText(s.node)) + " " + Escape(s.busy) + "\n";
      continue;
    }
    out += "sending " + Escape(AddressText(s.node)) + " " + Escape(s.staged) + " " +
           Escape(s.packet) + "\n";
  }
  return out + "end\n";
}

namespace {

// An unknown keyword or a wrong number of words refuses the line. w must hold at least one word,
// as w[0] is read unchecked.
bool ReadLine(const std::vector<std::string>& w, PendingRescans& pending) {
  if (w[0] == "run" && w.size() == 2) {
    pending.runIds.push_back(w[1]);
  } else if (w[0] == "order" && w.size() == 11) {
    PendingRescan p;
    if (!ReadOrder(w, p)) return false;
    pending.rescans.push_back(std::move(p));
  } else if (w[0] == "sending" && w.size() == 4) {
    RescanSending s;
    ParseAddress(w[1], s.node);
    s.staged = w[2];
    s.packet = w[3];
    pending.sending.push_back(std::move(s));
  } else if (w[0] == "sent" && w.size() == 3) {
    RescanSending s;
    ParseAddress(w[1], s.node);
    s.sent = true;
    s.busy = w[2];
    pending.sending.push_back(std::move(s));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// On false, pending may still hold the lines read before the bad one, so a caller must clear it or
// leave it unused.
bool ParsePendingRescans(std::string_view text, PendingRescans& pending) {
  pending = PendingRescans();
  return ReadRecordLines(text, kHeading, [&pending](const std::vector<std::string>& w) {
    return ReadLine(w, pending);
  });
}

bool ReadPendingRescans(const std::string& path, PendingRescans& pending, Log& log) {
  pending = PendingRescans();
  std::string text;
  int error = platform::ReadRegularFile(path, kMaxPendingSize, text);
  if (error == ENOENT) return true;
  if (error == 0 && ParsePendingRescans(text, pending)) return true;
  pending = PendingRescans();
  // Kept for the sysop to look at; the rescans of this run go on without it.
  const std::string aside = path + ".bad";
  log.LogMessage(0, "ERROR: %s cannot be read (%s), kept as %s", path.c_str(),
                 error != 0 ? platform::ErrorText(error).c_str() : "not a rescan list",
                 aside.c_str());
  if (int renameError = platform::ReplaceAtomic(path, aside)) {
    log.LogMessage(0, "ERROR: rename '%s to %s' %s", path.c_str(), aside.c_str(),
                   platform::ErrorText(renameError).c_str());
    // CarryOutRescans and KeepRescans stop on this false before they write anything, which leaves
    // the unreadable file as it is.
    return false;
  }
  return true;
}

bool WritePendingRescans(const std::string& path, const PendingRescans& pending, Log& log) {
  // Run ids alone are enough to keep the file, even with no rescan left to send.
  if (pending.rescans.empty() && pending.sending.empty() && pending.runIds.empty()) {
    int error = platform::PathExists(path) ? platform::RemovePath(path) : 0;
    if (error == 0) return true;
    log.LogMessage(0, "ERROR: remove '%s' %s", path.c_str(), platform::ErrorText(error).c_str());
    return false;
  }
  const std::string temporary = path + ".tmp";
  bool created = false;
  int error = platform::WriteReplacement(temporary, path, PendingRescansText(pending), &created);
  if (error == 0) {
    error = platform::ReplaceAtomic(temporary, path);
    if (error != 0) platform::RemovePath(temporary);
  }
  if (error == 0) return true;
  log.LogMessage(0, "ERROR: write '%s' %s", created ? path.c_str() : temporary.c_str(),
                 platform::ErrorText(error).c_str());
  return false;
}

namespace {

// The blank ends the digits of the address, so two different pairs cannot run together into one
// key.
std::string NodeAreaKey(const RescanOrder& order) {
  return Format("%llu ", static_cast<unsigned long long>(AddressOrderKey(order.node))) +
         NameKey(order.tag);
}

// A later order for an area already waiting asks for at least as much.
void Widen(RescanOrder& waiting, const RescanOrder& order) {
  waiting.maxCount = std::max(waiting.maxCount, order.maxCount);
  // 0 days means no age limit and wins over any number: 7 and 0 give 0, while 7 and 30 give 30.
  // The paths and addresses stay those of the waiting order.
  waiting.days = waiting.days == 0 || order.days == 0 ? 0 : std::max(waiting.days, order.days);
}

}  // namespace

bool AddPendingRescans(PendingRescans& pending, const std::vector<RescanOrder>& orders) {
  if (orders.empty()) return false;
  std::unordered_map<std::string, size_t> waiting;
  for (size_t i = 0; i < pending.rescans.size(); ++i)
    waiting.emplace(NodeAreaKey(pending.rescans[i].order), i);
  bool changed = false;
  std::vector<std::string> taken;
  for (const RescanOrder& order : orders) {
    if (!order.run.empty()) {
      // Compares with the runs of earlier calls only. Ids new in this call wait in taken; if they
      // went into runIds at once, the second order of the same run would look like a repeat and be
      // lost.
      if (std::find(pending.runIds.begin(), pending.runIds.end(), order.run) !=
          pending.runIds.end())
        continue;
      if (std::find(taken.begin(), taken.end(), order.run) == taken.end())
        taken.push_back(order.run);
    }
    changed = true;
    // The size before the push_back is the index the new rescan will get. For a key already there
    // emplace changes nothing and returns the waiting entry, whose firstFailure is kept, so the
    // retry days do not start afresh.
    auto [it, added] = waiting.emplace(NodeAreaKey(order), pending.rescans.size());
    if (!added) {
      Widen(pending.rescans[it->second].order, order);
      continue;
    }
    pending.rescans.push_back(PendingRescan{order, 0});
    pending.rescans.back().order.run.clear();
  }
  for (const std::string& id : taken) pending.runIds.push_back(id);
  // The oldest ids go from the front: 8 kept and 2 new make 10, so the first 2 are erased.
  if (pending.runIds.size() > kKeptRunIds)
    pending.runIds.erase(pending.runIds.begin(),
                         pending.runIds.end() - static_cast<std::ptrdiff_t>(kKeptRunIds));
  return changed;
}

}  // namespace tolm

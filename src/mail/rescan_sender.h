// Rescans carried out by the robot: the newest messages (or those of recent days) of an area's
// message base, sent to one node as a packet of their own in the mailer's outbound.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_context.h"

namespace tolm {

// One accepted rescan, carried out after the run's changes were saved.
struct RescanOrder {
  std::string tag;             // the configured tag
  NetAddress node;             // who gets it
  std::uint32_t maxCount = 0;  // at most this many of the newest messages (the cap applied)
  std::int32_t days = 0;       // with days > 0 only those of the last days days
  // What carrying it out needs, resolved when it is accepted, so that a journal can carry it
  // out in a run that has not read the configurations.
  std::string basePath;
  bool squish = false;         // a Squish base, else a *.MSG directory
  std::string outbound;        // the tosser's Outbound directory
  std::int16_t homeZone = 0;   // the zone that the outbound's own folder serves
  NetAddress ours;             // the own address the packet comes from
  std::string run;             // the run that journalled it (RescanRunId), empty for none
};

// The id of this run's journalled rescans, the same for every call in one process.
std::string RescanRunId();

// The order's nine words as the run's record files keep them (each a RecordWord, blank
// separated): tag, node, count, days, base, squish (1 or 0), outbound, home zone, our address.
std::string RescanOrderWords(const RescanOrder& order);

// Reads those nine words from words, beginning at first (which must leave nine); false when a
// number is out of its range.
bool ReadRescanOrderWords(const std::vector<std::string>& words, size_t first,
                          RescanOrder& order);

// Fills the order's base, outbound and addresses from the area its tag names; false when the
// area has no base path or the tosser configuration no Outbound line.
bool ResolveRescanOrder(const AreaDatabase& db, RescanOrder& order);

// What the order would send of the bytes left to its node in the run, from the stored lengths
// of the messages it chooses: it is cut to the messages that fit (cut set when that left any
// out), and their bytes are returned. A base that cannot be measured now (locked, garbled)
// returns 0 and leaves the order: the packet's writer keeps to the bytes in any case.
std::uint64_t FitRescanOrder(RescanOrder& order, std::uint64_t bytesLeft, const LocalTime& now,
                             bool& cut);

// True when the area's message base can be found: a Squish base ("-$" among its tosser
// options) with its data file, else a *.MSG directory.
bool RescanBaseFound(const AreaEntry& area);

// Takes the orders into the pending rescans (mail/rescan_pending.h) without sending them:
// what a journal does, whose run may not have read the tosser configuration. False (logged)
// when they could not be written there.
bool KeepRescans(RunContext& ctx, const std::vector<RescanOrder>& orders);

// Takes the orders into the pending rescans, then sends every pending rescan: reads each
// order's area base one message at a time into one packet per node in the tosser's outbound
// (Squish.cfg's Outbound line), within the node's RescanBudget for the run, written whole
// under a staging name first, then referenced from the node's flow file while its busy file is
// held. A base that cannot be read gets a level-0 log line and sends nothing of it; a missing
// outbound, a busy node or a failed write keeps the node's rescans for later runs (one level-0
// line each time) for up to kRescanRetryDays days. The number of messages sent.
int CarryOutRescans(RunContext& ctx, const std::vector<RescanOrder>& orders);

}  // namespace tolm

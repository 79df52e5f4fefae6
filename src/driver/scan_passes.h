// The two directory walks of SCAN and AUTOCREATE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "mail/rescan_sender.h"
#include "request/held_answers.h"
#include "request/request_guard.h"
#include "queue/uplink_queue.h"

namespace tolm {

// What the scan passes leave for the driver to do once the run's changes were saved: a
// request is marked Received and its rescans ordered only then.
struct HandledRequest {
  std::string path;                      // the netmail message, to be marked Received
  std::vector<std::string> rescanLines;  // its "rescan.cmd" lines, each with its newline
  size_t firstQueued = 0;  // the queue entries it added: positions firstQueued..endQueued-1
  size_t endQueued = 0;
  std::vector<HeldAnswer> heldAnswers = {};  // its answer, when it waits out a lockout
  std::vector<RescanOrder> rescanOrders = {};  // its rescans that the robot carries out
};

struct ScanOutcome {
  std::vector<HandledRequest> toMark;  // netmail messages dealt with, in scan order
  std::vector<std::string> toDelete;   // files of an interrupted run's journal to remove
};

// What keeps a mail directory from use: "does not exist", "is no directory", "cannot be
// listed" (only when it must be listed) or "is not writable"; empty when it can be used.
std::string MailDirectoryFault(const std::string& path, bool listed);

// What keeps the BadArea base at path from being read, one text a fault ("BadArea directory
// bad does not exist"); none for a directory that can be listed, or a Squish base (squish) whose
// directory exists and whose files, once the tosser made them, can be read.
std::vector<std::string> BadAreaFaults(const std::string& path, bool squish);

// Offers every message of the netmail directory to the request processor, with the guard
// when one is given. A netmail directory that cannot be written, and a NetFile directory
// (where the run's area announcements go) that cannot be used, are logged first.
void ScanNetmail(RunContext& ctx, UplinkQueue& queue, ScanOutcome& outcome,
                 RequestGuard* guard = nullptr);

// The newest messages of a Squish BadArea that one run reads (the base is read whole into
// memory); older ones had their turn in earlier runs.
constexpr std::uint32_t kBadAreaScanMessages = 5000;

// Offers every message of the BadArea base (a *.MSG directory, or a Squish base) to the area
// auto-creation; the base is only read, its messages stay for the tosser to toss again.
void ScanBadArea(RunContext& ctx, UplinkQueue& queue);

// Called when the request netmail to uplink could not be written: the entries for it that were
// queued since position firstNew are dropped (kept, they would answer every later request
// "Request exist at" and the uplink would never be asked), and the requests that queued them
// stay unmarked, so that the next run queues and asks again. An entry that no request queued
// (a LINK of the command line) is asked by nothing later: each is named at level 0 as not sent
// and not queued.
void DropUnsentRequests(RunContext& ctx, UplinkQueue& queue, ScanOutcome& outcome,
                        const NetAddress& uplink, size_t firstNew);

// Marks the requests Received, appends the rescan lines of each one marked to "rescan.cmd"
// (one that cannot be marked is carried out again next run, so its rescans wait for that) and
// removes the files named in toDelete; called only after the run's changes were saved. The
// lines are appended only while "rescan.cmd" still has rescanSize bytes (-1: is missing): a
// larger file holds them already.
void CompleteScans(RunContext& ctx, const ScanOutcome& outcome, std::int64_t rescanSize);

}  // namespace tolm

// The rescans waiting to be sent ("tolm.rsq" in the current directory): every accepted rescan
// goes here before it is sent and leaves only once its packet is named in the node's flow
// file, so that neither a kill nor a write failure loses or repeats one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "mail/rescan_sender.h"

namespace tolm {

constexpr const char* kPendingRescansFile = "tolm.rsq";
// A rescan that cannot be sent is tried again by later runs for this many days.
constexpr int kRescanRetryDays = 7;
// The journals whose rescans were taken in, newest last; a kill before a journal is removed
// must not take its rescans in twice, and journals are finished one after the other.
constexpr size_t kKeptRunIds = 8;

struct PendingRescan {
  RescanOrder order;
  std::uint32_t firstFailure = 0;  // DOS stamp of the first failed try; 0: none yet
};

// A node's packet between its staging file and the removal of the busy file: where a killed
// run stood. Before the flow file names it, the staging file and the packet's name; after, the
// busy file still to be removed.
struct RescanSending {
  NetAddress node;
  std::string staged;
  std::string packet;
  bool sent = false;  // the node's rescans are done; only busy is left to remove
  std::string busy;
};

struct PendingRescans {
  std::vector<std::string> runIds;  // journals taken in
  std::vector<PendingRescan> rescans;
  std::vector<RescanSending> sending;
};

std::string PendingRescansText(const PendingRescans& pending);
// Reads PendingRescansText's form back; false when any line is not one of its steps.
bool ParsePendingRescans(std::string_view text, PendingRescans& pending);

// Reads the file at path; a missing file is an empty set, and so is one that cannot be read as
// one, which is renamed to path + ".bad" (logged). False (logged) when even that failed: the
// file is then left alone and must not be written.
bool ReadPendingRescans(const std::string& path, PendingRescans& pending, Log& log);
// Writes the set through a synced temporary and one atomic rename, or removes the file when
// the set is empty; false (logged) when that failed.
bool WritePendingRescans(const std::string& path, const PendingRescans& pending, Log& log);

// Adds orders: one per node and area (a later order for an area already waiting widens its
// count and age); orders of a run already taken in (by runId) are left out. True when the set
// changed.
bool AddPendingRescans(PendingRescans& pending, const std::vector<RescanOrder>& orders);

}  // namespace tolm

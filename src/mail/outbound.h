// The mailer's outbound in the BinkleyTerm style layout: where a node's flow file, busy file
// and packets stand.
#pragma once

#include <string>

#include "base/net_address.h"

namespace tolm {

// Where a node's mail goes in the outbound at root, whose own zone is homeZone: the directory
// (root for homeZone, "root.zzz" with the zone in three hex digits for another zone, and a
// "nnnnNNNN.pnt" folder below that for a point) and the stem of its flow and busy files.
struct OutboundPlace {
  std::string directory;
  std::string stem;  // directory + "/" + net and node (or 0000 and the point) in hex
};

// The place of node in the outbound at root (a trailing '/' of root is dropped).
OutboundPlace OutboundPlaceOf(const std::string& root, int homeZone, const NetAddress& node);

// The flow file line that sends path once and deletes it after sending ("^path").
std::string FlowFileLine(const std::string& path);

}  // namespace tolm

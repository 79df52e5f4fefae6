// Rescan requests that the robot carries out itself: the count or age behind the tag, the cap,
// and the answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "request/request_commands.h"

namespace tolm {

// What a rescan request asks for: the tag, and a count ("R=n", "/r=n", a plain number) or an
// age in days ("D=n", "/d=n") behind it; 0 where none was given.
struct RescanAsked {
  std::string tag;
  std::int32_t count = 0;
  std::int32_t days = 0;
};

// Reads "TAG", "TAG R=50", "TAG /r=50", "TAG D=7", "TAG 50" (letters in either case). A last
// word that is no such form, or a count of 0, leaves the whole text as the tag.
RescanAsked ParseRescanAsked(std::string_view text);

// The order for what was asked: the sysop's RescanDefault without a count or age, never more
// messages than RescanCap; capped is set when the count asked for was cut.
RescanOrder OrderFor(const AreaDatabase& db, const RescanAsked& asked, const NetAddress& node,
                     bool* capped);

// Answers one rescan request line when the robot carries rescans out: "Accepted" (and the
// order left in the request's effects) only for an area that may be rescanned and whose
// message base is found; a cut count gets a receipt line of its own, and so does a base that
// cannot be found.
void DecideRobotRescan(Request& r, std::string_view text);
// DecideRobotRescan for what was asked, read already.
void DecideRobotRescan(Request& r, const RescanAsked& asked);

// The sysop's RESCAN command for one area of the node: what a request of the node would be
// answered, its flag R included (a node without it gets "Denied" and a line that says so).
void DecideCommandRescan(Request& r, const RescanAsked& asked);

}  // namespace tolm

// Area auto-creation: the BadArea scan of one message, the rules that admit a new area, the
// pending list, and the creation of pending areas while both configurations are rewritten.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// True when a tag from outside may become an area: not empty, at most 127 characters, no
// blank, tab, control byte (0..31, 127), double quote, '*' or '?', and not beginning with
// '+', '-', '&', '#' or '%'.
bool CreatableTag(std::string_view tag);

// The first rule in file order whose uplink equals address in all four parts and whose mask
// admits tag; rules that cannot create (unknown naming) are skipped with a log line. nullptr
// when there is none.
const AutoCreateRule* MatchAutoCreate(RunContext& ctx, UplinkQueue& queue,
                                      const NetAddress& address, std::string_view tag);

// Appends {tag, rule} to the pending list unless the tag is pending already (without regard
// to case).
void AddPendingArea(AreaDatabase& db, const AutoCreateRule& rule, std::string_view tag);

// True when the tag names an area of the main configuration or a line of the tosser
// configuration read in this run: such a tag is never created.
bool AreaExists(const AreaDatabase& db, std::string_view tag);

// Reads one BadArea message and puts its area on the pending list when a rule admits it.
// -1 cannot open, 0 nothing to create, 1 pending (origin point 0), 2 pending (a point origin:
// the message is to be deleted once the creation took effect).
int ScanBadAreaMessage(RunContext& ctx, UplinkQueue& queue, const std::string& path);

// Appends the lines of every pending area to the new tosser and main configuration files and
// closes the queue entries it answers. 1 when the pending list is empty, else 0.
int CreatePendingAreas(RunContext& ctx, UplinkQueue& queue, std::FILE* newSquish,
                       std::FILE* newMain);

}  // namespace tolm

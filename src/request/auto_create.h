// Area auto-creation: the BadArea scan of one message, the rules that admit a new area, the
// pending list, and the creation of pending areas while both configurations are rewritten.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"
#include "mail/squish_base.h"
#include "queue/uplink_queue.h"

namespace tolm {

// True when a tag from outside may become an area: RequestableTag (at most kMaxTagLength bytes
// of ShellSafeTag, not beginning with '+', '-' or '#').
bool CreatableTag(std::string_view tag);

// The first rule in file order whose uplink equals address in all four parts and whose mask
// admits tag; rules that cannot create (a naming other than CRC, HPFS or FAT, or no base path)
// are skipped with a log line. nullptr when there is none.
const AutoCreateRule* MatchAutoCreate(RunContext& ctx, UplinkQueue& queue,
                                      const NetAddress& address, std::string_view tag);

// Appends {tag, rule} to the pending list unless the tag is pending already (without regard
// to case), is no CreatableTag, or the list holds CreateLimit areas; rule must be one of db's
// rules.
void AddPendingArea(AreaDatabase& db, const AutoCreateRule& rule, std::string_view tag);

// True when tag is not pending and the pending list already holds CreateLimit areas, so that
// it waits for a later run; logged at level 0 the first time in a run.
bool CreateLimitReached(RunContext& ctx, std::string_view tag);

// True when the tag names an area of the main configuration or a line of the tosser
// configuration read in this run: such a tag is never created.
bool AreaExists(const AreaDatabase& db, std::string_view tag);

// True when the message base that rule gives tag is a path the tosser reads whole (at most 63
// bytes); else logs " * AREA %s not created: ..." and gives false, so that nothing is accepted
// that the save would refuse.
bool BasePathFits(RunContext& ctx, const AutoCreateRule& rule, std::string_view tag);

// Reads one BadArea message (*.MSG) and puts its area on the pending list when a rule admits it.
// The sender is the header's net/node in the main zone, with the origin zone of an INTL kludge
// that names the same net/node and the point of an FMPT kludge.
// -1 cannot open, 0 nothing to create (also when CreateLimit is reached: the message stays for
// a later run), 1 pending (origin point 0), 2 pending (a point origin). Every message stays in
// the base, for the tosser to toss into the new area.
// areaTag, when given, receives the tag put on the pending list.
int ScanBadAreaMessage(RunContext& ctx, UplinkQueue& queue, const std::string& path,
                       std::string* areaTag = nullptr);

// ScanBadAreaMessage for a message read from a Squish BadArea base: the sender is the
// header's address (in the main zone when it has none), with the same kludges; the "AREA:" line
// is the first line of the text that is no kludge.
int ScanBadAreaBaseMessage(RunContext& ctx, UplinkQueue& queue, const BaseMessage& message,
                           std::string* areaTag = nullptr);

// What a creation has to tell, held back until both configuration files were replaced: an
// area that is not on disk yet must not be announced, nor a request answered.
struct CreationNotices {
  std::vector<QueueEntry> available;  // the requests answered, in the order they were closed
  CreatedAreaList created;            // the areas created, in creation order
};

// Appends the lines of every pending area to the new tosser and main configuration files,
// closes the queue entries it answers, fills the announcement registers and collects the
// notices; creates nothing (and logs why) unless both files are given. 1 when the pending
// list is empty, else 0.
int CreatePendingAreas(RunContext& ctx, UplinkQueue& queue, std::FILE* newSquish,
                       std::FILE* newMain, CreationNotices& notices);

// Sends what a creation that took effect has to tell, in this order: the area-available notice
// of each answered request, the forced create to every node with flag F (in file order), the
// announcements in echo areas and then by netmail (in register order).
void SendCreationNotices(RunContext& ctx, const CreationNotices& notices);

}  // namespace tolm

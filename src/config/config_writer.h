// Writes the changes of a run back into both configuration files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"

namespace tolm {

// Appends the lines of pending areas to the new tosser and main configuration files, both open
// and positioned at their end (either may be nullptr when it is not being rewritten).
using PendingAreaWriter = std::function<void(std::FILE* newSquish, std::FILE* newMain)>;

// Called once both temporaries and both backups are made and nothing is replaced yet, with
// the renames still to make (none when no file is rewritten); false stops the save, and
// neither file is replaced.
using BeforeReplace = std::function<bool(const std::vector<PendingRename>& renames)>;

// Rewrites what changed; squishPath empty means the tosser configuration is left alone.
// False when a file that had to be rewritten could not be replaced (the old one then stays)
// or beforeReplace refused.
bool SaveConfig(const std::string& mainPath, const std::string& squishPath, RunContext& ctx,
                const PendingAreaWriter& createPending,
                const BeforeReplace& beforeReplace = nullptr);

// An uplink request found while the tosser configuration is rewritten; it enters the
// UplinkRequests register only once the new file has replaced the old one.
struct UplinkChange {
  NetAddress address;
  std::string tag;
  std::int32_t value = 0;  // 1 link, 0 unlink
};

// What WriteMainConfig returns when the file must not be rewritten at all (the reason is
// logged): never an errno value.
constexpr int kRefusedRewrite = -1;

// Copies the old main configuration into newFile, rebuilding the lines of ConfigChanged areas;
// with sync set, drops the lines of areas without a tosser line (their tags, as the lines give
// them, go to removedTags) and appends SyncNewAreas. 0, the errno value of the first failed
// write, or kRefusedRewrite when a changed area stands on two lines (both would be rebuilt from
// one area, and the second line's links be lost).
int WriteMainConfig(std::FILE* oldFile, std::FILE* newFile, RunContext& ctx, bool sync,
                    std::vector<std::string>& removedTags);

// Copies one file of the old tosser configuration (the index of AreaDatabase::squishFiles: 0
// the file itself, others included files) into newFile, rebuilding (or, in the file itself
// with SortSquish, regenerating) area lines and collecting the uplink requests of
// pass-through areas. An area's links go on the lines of the file of its first line; its
// lines in other files stay without links. With SortSquish, the lines of areas created in the
// run (created, as the area creation wrote them) join the regenerated ones where they sort.
// 0, or the errno value of the first failed write.
int WriteSquishConfig(std::FILE* oldFile, std::FILE* newFile, RunContext& ctx,
                      std::vector<UplinkChange>& uplinkChanges, size_t file = 0,
                      std::string_view created = {});

// The line forms, each with its line end.

// The old main line up to its group word, then tab, quoted description, tab, the old flag
// words each followed by a blank, tab and the relative passive link list.
std::string RebuildMainLine(std::string_view oldLine, const AreaEntry& area,
                            const NetAddress& main);
// The main line of an area that only the tosser configuration has: group A, no description.
std::string AddedAreaLine(std::string_view tag);
// The tosser reads a line as at most 128 words of at most 63 bytes, in pieces of 4095 bytes;
// a written area line stays within these, with room to spare.
constexpr int kSquishLineWords = 100;
constexpr size_t kSquishLineBytes = 4000;

// An old tosser area line taken apart for its rebuild.
struct SquishLineHead {
  std::string head;          // up to the last leading option (or the path), then later options
  std::string path;          // the path word
  std::string options;       // every option word, joined by blanks
  std::string_view comment;  // from the first ';' on, into the line given; empty when none
};

// Takes an old tosser area line (trimmed) apart.
SquishLineHead SplitSquishLine(std::string_view line);

// The lines of one area: head, a tab and as many of the links (relative, see
// SquishLinkListText with the options) as kSquishLineWords and kSquishLineBytes allow, the
// comment behind a blank on the first line; links that do not fit continue on further lines
// of the same head. Each line ends with LF; no links give one line ending with the tab.
std::string SquishAreaLines(std::string_view head, const LinkList& links, const NetAddress& main,
                            std::string_view options, std::string_view comment);

// The old tosser line up to its last leading option word (or path), the option words that
// stood among or behind the addresses, then tab, the relative active link list and, behind a
// blank, the old line's comment (from its first ';' on), if it had one; the links that do not
// fit the line's limits continue on further lines of the same head (SquishAreaLines).
std::string RebuildSquishLine(std::string_view oldLine, const AreaEntry& area,
                              const NetAddress& main);
// The same with the given links in place of the area's active links.
std::string RebuildSquishLine(std::string_view oldLine, const LinkList& links,
                              const NetAddress& main);
// The tosser line made from the database alone: tag, path, options, active links and the
// comment of the area's old line, continued on further lines as SquishAreaLines does; a tag
// or path that holds a blank is written between double quotes.
std::string RegeneratedSquishLine(const AreaEntry& area, const NetAddress& main);

// The uplink request that a pass-through area's change of foreign links calls for, if any:
// 2 foreign links down to 1 unlinks the remaining one, 1 up to 2 links the former feed.
bool CheckUplink(const AreaDatabase& db, const AreaEntry& area, UplinkChange& change);

// True when the line is an area line: its first 8 characters are "EchoArea" in any case.
bool IsEchoAreaLine(std::string_view line);

}  // namespace tolm

// Reader of the tosser's configuration file: active links, paths and options of the areas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"

namespace tolm {

// The part of a tosser configuration line that the tosser reads: the line up to its first ';'
// (anywhere, also inside quotes), without trailing blanks and control bytes; comment, when
// given, receives the text from that ';' to the end of the line (empty when there is none).
std::string_view SquishLineWords(std::string_view line, std::string_view* comment = nullptr);

// True when text begins with the keyword (without regard to case) as a word of its own,
// followed by a blank or tab.
bool IsKeywordLine(std::string_view text, std::string_view keyword);

// The address that the abbreviated links of a tosser area line are relative to: with a -p
// option word (either case, wherever it stands among words, the last one if several) its
// address read over main, else main. primary, when given, tells whether the line has one.
NetAddress SquishLinkBase(std::string_view words, const NetAddress& main, bool* primary = nullptr);

// The relative link list text for a tosser area line with the given words (options among
// them): relative to main, or, for a line with a -p option, with the first link in full, which
// the tosser reads the same whichever address it completes it from.
std::string SquishLinkListText(const std::vector<NetAddress>& links, std::string_view words,
                               const NetAddress& main);

// Merges the tosser configuration at path into the database and records that it was read;
// prints "fail open %s\n" and returns false when it cannot be opened (*openError, when given,
// then holds the errno value; it is left alone otherwise), and logs the error and returns false
// (not read) when reading it fails midway.
bool ReadSquishConfig(const std::string& path, RunContext& ctx, int* openError = nullptr);

// Merges tosser configuration text (lines ending in LF, CR LF accepted, each read whole) into
// the database, logs the areas that either file lacks, and records that it was read.
void ParseSquishConfig(std::string_view text, RunContext& ctx);

}  // namespace tolm

// Description import: area list lines "TAG description" fill or replace area descriptions.
#include "request/description_import.h"

#include <cstdio>

#include "base/line_reader.h"
#include "base/text.h"

namespace tolm {
namespace {

// The main configuration keeps descriptions between double quotes on one line, so a double
// quote becomes an apostrophe and a tab (which would end the quoted word) a blank. Other
// control bytes become blanks too: the file would never hold them, and in a report a CR
// followed by 0x01 would start a kludge line of the netmail sent to a node.
std::string StorableDescription(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '"') c = '\'';
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return out;
}

void ImportLine(std::string& line, bool replace, AreaDatabase& db, Log& log) {
  TrimTrailing(line);
  if (line.empty() || line[0] == ';') return;
  std::string tag;
  size_t pos = NextWord(line, 0, tag);
  AreaEntry* area = db.FindArea(tag);
  if (area == nullptr) return;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (!replace && !area->description.empty()) return;
  area->description = StorableDescription(std::string_view(line).substr(pos));
  area->state |= kConfigChanged;
  log.LogMessage(0, "Import description for %s", tag.c_str());
}

}  // namespace

int ImportDescriptions(const std::string& path, bool replace, AreaDatabase& db, Log& log) {
  std::FILE* file = OpenInput(log, path, "rb");
  if (file == nullptr) {
    log.Print("fail open %s\n", path.c_str());
    return -1;
  }
  LineReader reader(file);
  std::string line;
  while (reader.Next(line)) ImportLine(line, replace, db, log);
  std::fclose(file);
  return 0;
}

}  // namespace tolm

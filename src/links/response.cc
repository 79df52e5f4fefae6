// The composer frame's work file and the shared report pieces: heading, totals, list line and
// the wrapping of long lines.
#include "links/response.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "platform/fs.h"

namespace tolm {

std::FILE* CreateResponseFile(Log& log, int failLevel) {
  std::FILE* file = platform::OpenFile(kResponseFile, "w+");
  if (file == nullptr) log.LogMessage(failLevel, "fail(create) %s", kResponseFile);
  return file;
}

std::FILE* RewriteResponseFile(Log& log, int failLevel) {
  std::FILE* file = platform::OpenForRewrite(kResponseFile);
  if (file == nullptr) log.LogMessage(failLevel, "fail(create) %s", kResponseFile);
  return file;
}

void WriteText(std::FILE* out, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
}

void WriteHeading(std::FILE* out, std::string_view title, const NetAddress& address) {
  std::string line = Format("%s %s", std::string(title).c_str(), AddressText(address).c_str());
  WriteText(out, line);
  WriteText(out, "\n");
  WriteText(out, std::string(line.size(), '-'));
  WriteText(out, "\n");
}

void WriteTotals(std::FILE* out, int available, int linked, int passive) {
  WriteText(out, Format("---%c", '\n'));
  WriteText(out, Format("Total available: %d%c", available, '\n'));
  WriteText(out, Format("Total linked:    %d%c", linked, '\n'));
  WriteText(out, Format("Total passive:   %d%c", passive, '\n'));
}

std::string ListLine(const AreaDatabase& db, const AreaEntry& area, LinkResult word) {
  // Composed whole, whatever the description's length; WriteWrapped bounds the lines.
  return Format("%s %s%-8s %s %s", area.tag.c_str(), TagFill(db, area.tag).c_str(),
                LinkResultWord(word), LetterText(area.group).c_str(), area.description.c_str());
}

namespace {

// Blanks are written one piece at a time so that a huge indent costs no memory.
void WriteBlanks(std::FILE* out, std::int64_t count) {
  static constexpr std::string_view kBlanks = "                                ";
  while (count > 0) {
    std::int64_t piece = std::min<std::int64_t>(count, kBlanks.size());
    WriteText(out, kBlanks.substr(0, static_cast<size_t>(piece)));
    count -= piece;
  }
}

// Where to cut rest at limit: limit itself on a blank, else the nearest blank below it down
// to position 1; npos for a hard cut.
size_t FindCut(std::string_view rest, size_t limit) {
  if (rest[limit] == ' ') return limit;
  for (size_t pos = limit; pos-- > 1;) {
    if (rest[pos] == ' ') return pos;
  }
  return std::string_view::npos;
}

}  // namespace

void WriteWrapped(std::FILE* out, std::string_view line, std::int32_t maxLine,
                  std::int32_t indent) {
  // A negative limit has no position to cut at; such a setting means no limit.
  if (maxLine < 0 || line.size() <= static_cast<size_t>(maxLine)) {
    WriteText(out, line);
    WriteText(out, "\n");
    return;
  }
  if (indent == 0) {
    WriteText(out, line.substr(0, static_cast<size_t>(maxLine)));
    WriteText(out, "\n");
    return;
  }
  std::string_view rest = line;
  // 64-bit, so that maxLine - indent cannot overflow for any pair of settings.
  std::int64_t limit = maxLine;
  do {
    size_t at = static_cast<size_t>(limit);
    size_t cut = FindCut(rest, at);
    if (cut == std::string_view::npos) {
      WriteText(out, rest.substr(0, at));
      rest.remove_prefix(at);
    } else {
      WriteText(out, rest.substr(0, cut));
      rest.remove_prefix(cut + 1);
    }
    WriteText(out, "\n");
    WriteBlanks(out, static_cast<std::int64_t>(indent) - 1);
    limit = static_cast<std::int64_t>(maxLine) - indent;
  } while (limit > 0 && rest.size() > static_cast<size_t>(limit));
  WriteText(out, rest);
  WriteText(out, "\n");
}

void WriteWrapped(std::FILE* out, const AreaDatabase& db, std::string_view line) {
  WriteWrapped(out, line, db.settings.MaxMsgLine, db.settings.MsgLineIndent);
}

}  // namespace tolm

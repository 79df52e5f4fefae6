// The composer frame's work file and the shared report pieces: heading, totals, list line and
// the wrapping of long lines.
#include "links/response.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

std::string HeadingText(std::string_view title, const NetAddress& address) {
  std::string line = Format("%s %s", std::string(title).c_str(), AddressText(address).c_str());
  std::string text = line;
  text += '\n';
  text.append(line.size(), '-');
  text += '\n';
  return text;
}

void WriteHeading(std::FILE* out, std::string_view title, const NetAddress& address) {
  WriteText(out, HeadingText(title, address));
}

std::string TotalsText(int available, int linked, int passive) {
  std::string text = Format("---%c", '\n');
  text += Format("Total available: %d%c", available, '\n');
  text += Format("Total linked:    %d%c", linked, '\n');
  text += Format("Total passive:   %d%c", passive, '\n');
  return text;
}

namespace {

// The text up to its first zero byte: the pieces of a line end where a C string would.
std::string_view CText(const std::string& text) {
  return std::string_view(text.c_str(), std::char_traits<char>::length(text.c_str()));
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

void AppendListLine(std::string& out, const AreaDatabase& db, const AreaEntry& area,
                    LinkResult word) {
  // Built by hand, its length found first and the line then written in one piece: a list
  // report has a line for each of a hub's areas, and a formatted string or an append per
  // piece would cost more than the rest of the report.
  const std::string_view tag = CText(area.tag);
  const std::string_view description = CText(area.description);
  const std::string_view wordText = LinkResultText(word);
  const long long shortBy =
      static_cast<long long>(db.LongestTag) - static_cast<long long>(area.tag.size());
  const size_t dots = shortBy >= 1 ? static_cast<size_t>(shortBy - 1) : 0;
  const size_t fill = shortBy >= 1 ? dots + 1 : 0;
  const size_t pad = wordText.size() < 8 ? 8 - wordText.size() : 0;
  char letters[32];
  size_t letterCount = 0;
  for (GroupSet set = area.group; set != 0; set &= set - 1) {
    letters[letterCount++] = static_cast<char>(65 + std::countr_zero(set));
  }
  const size_t start = out.size();
  // Blanks first: the separators and the word's padding are then in place already.
  out.resize(start + tag.size() + 1 + fill + wordText.size() + pad + 1 + letterCount + 1 +
                 description.size(),
             ' ');
  char* at = Put(out.data() + start, tag) + 1;
  if (fill != 0) {
    std::memset(at, '.', dots);
    at += dots + 1;
  }
  at = Put(at, wordText) + pad + 1;
  at = Put(at, std::string_view(letters, letterCount)) + 1;
  Put(at, description);
}

std::string ListLine(const AreaDatabase& db, const AreaEntry& area, LinkResult word) {
  // Composed whole, whatever the description's length; WriteWrapped bounds the lines.
  std::string line;
  AppendListLine(line, db, area, word);
  return line;
}

namespace {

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

void BufferedText::Append(std::string_view text) {
  text_.append(text);
  if (out_ != nullptr && text_.size() >= kPiece) Flush();
}

void BufferedText::AppendBlanks(std::int64_t count) {
  // In pieces, so that a huge indent costs no memory.
  while (count > 0) {
    const std::int64_t piece = std::min<std::int64_t>(count, kPiece);
    text_.append(static_cast<size_t>(piece), ' ');
    count -= piece;
    if (out_ != nullptr && text_.size() >= kPiece) Flush();
  }
}

void BufferedText::Flush() {
  if (out_ == nullptr) return;
  WriteText(out_, text_);
  text_.clear();
}

void WriteWrapped(BufferedText& out, std::string_view line, std::int32_t maxLine,
                  std::int32_t indent) {
  // A negative limit has no position to cut at; such a setting means no limit.
  if (maxLine < 0 || line.size() <= static_cast<size_t>(maxLine)) {
    out.Append(line);
    out.Append("\n");
    return;
  }
  if (indent == 0) {
    out.Append(line.substr(0, static_cast<size_t>(maxLine)));
    out.Append("\n");
    return;
  }
  std::string_view rest = line;
  // 64-bit, so that maxLine - indent cannot overflow for any pair of settings.
  std::int64_t limit = maxLine;
  do {
    size_t at = static_cast<size_t>(limit);
    size_t cut = FindCut(rest, at);
    if (cut == std::string_view::npos) {
      out.Append(rest.substr(0, at));
      rest.remove_prefix(at);
    } else {
      out.Append(rest.substr(0, cut));
      rest.remove_prefix(cut + 1);
    }
    out.Append("\n");
    out.AppendBlanks(static_cast<std::int64_t>(indent) - 1);
    limit = static_cast<std::int64_t>(maxLine) - indent;
  } while (limit > 0 && rest.size() > static_cast<size_t>(limit));
  out.Append(rest);
  out.Append("\n");
}

void WriteWrapped(std::FILE* out, std::string_view line, std::int32_t maxLine,
                  std::int32_t indent) {
  BufferedText text(out);
  WriteWrapped(text, line, maxLine, indent);
}

void WriteWrapped(BufferedText& out, const AreaDatabase& db, std::string_view line) {
  WriteWrapped(out, line, db.settings.MaxMsgLine, db.settings.MsgLineIndent);
}

void WriteWrapped(std::FILE* out, const AreaDatabase& db, std::string_view line) {
  WriteWrapped(out, line, db.settings.MaxMsgLine, db.settings.MsgLineIndent);
}

}  // namespace tolm

// The work file "response.tmp" and the shared pieces of report text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/net_address.h"
#include "config/area_database.h"
#include "links/link_engine.h"

namespace tolm {

constexpr const char* kResponseFile = "response.tmp";

// Creates "response.tmp" anew; on failure logs "fail(create) %s" at failLevel and returns
// nullptr.
std::FILE* CreateResponseFile(Log& log, int failLevel);
// CreateResponseFile for a report, which may be long: the file is rewritten in place and must
// be closed with platform::FinishRewrite, which cuts it where the report ends.
std::FILE* RewriteResponseFile(Log& log, int failLevel);

// Writes text as it is (no line end added); write errors are ignored.
void WriteText(std::FILE* out, std::string_view text);

// The report heading: "<title> <address>", a line end, as many hyphens, a line end.
void WriteHeading(std::FILE* out, std::string_view title, const NetAddress& address);
std::string HeadingText(std::string_view title, const NetAddress& address);

// The four lines of the totals block: "---", then available, linked and passive counts.
std::string TotalsText(int available, int linked, int passive);

// One area line of a list report: tag, blank, TagFill, the word in 8 columns, blank, the
// group letters, blank, the description (the line ends in a blank when that is empty).
std::string ListLine(const AreaDatabase& db, const AreaEntry& area, LinkResult word);
// ListLine appended to out.
void AppendListLine(std::string& out, const AreaDatabase& db, const AreaEntry& area,
                    LinkResult word);

// Writes line with a line end, wrapped at maxLine with continuation lines after indent - 1
// blanks, or cut at maxLine when indent is 0. A negative maxLine writes the line whole.
void WriteWrapped(std::FILE* out, std::string_view line, std::int32_t maxLine, std::int32_t indent);

// Report text collected in memory and written to a stream in large pieces; what is left is
// written by Flush or at the end of its life.
class BufferedText {
 public:
  explicit BufferedText(std::FILE* out) : out_(out) {}
  // Keeps all of the text, for text().
  BufferedText() : out_(nullptr) {}
  BufferedText(const BufferedText&) = delete;
  BufferedText& operator=(const BufferedText&) = delete;
  ~BufferedText() { Flush(); }

  void Append(std::string_view text);
  void AppendBlanks(std::int64_t count);
  // Appends the line that compose(std::string&) appends, with its line end, wrapped as
  // WriteWrapped wraps it. Most report lines need no wrapping: they are built in place.
  template <typename Compose>
  void AppendLine(Compose&& compose, std::int32_t maxLine, std::int32_t indent);
  void Flush();
  // Room for size bytes, so that text held whole grows without being copied again and again.
  void Reserve(size_t size) { text_.reserve(size); }
  // What is held: all of the text for a BufferedText without a stream.
  const std::string& text() const { return text_; }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  std::FILE* out_;
  std::string text_;
};

// WriteWrapped into collected text.
void WriteWrapped(BufferedText& out, std::string_view line, std::int32_t maxLine,
                  std::int32_t indent);

template <typename Compose>
void BufferedText::AppendLine(Compose&& compose, std::int32_t maxLine, std::int32_t indent) {
  const size_t start = text_.size();
  compose(text_);
  if (maxLine < 0 || text_.size() - start <= static_cast<size_t>(maxLine)) {
    text_.push_back('\n');
    if (out_ != nullptr && text_.size() >= kPiece) Flush();
    return;
  }
  const std::string line = text_.substr(start);
  text_.resize(start);
  WriteWrapped(*this, line, maxLine, indent);
}
void WriteWrapped(BufferedText& out, const AreaDatabase& db, std::string_view line);

// WriteWrapped with the database's MaxMsgLine and MsgLineIndent.
void WriteWrapped(std::FILE* out, const AreaDatabase& db, std::string_view line);

}  // namespace tolm

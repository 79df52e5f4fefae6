// Stored messages: numbering of new files, reading headers and text lines, the Received mark.
#include "mail/stored_message.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/text.h"
#include "mail/coding.h"
#include "mail/mail_file.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// Sets the Received bit in an open file; false on a short read or a failed write.
bool SetReceivedBit(std::FILE* file) {
  MsgHeaderBytes bytes{};
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
  // Only the attribute word is written back, so nothing else of the file can change.
  std::uint16_t attribute = DecodeFixed16(&bytes[kMsgAttributeOffset]);
  unsigned char word[2];
  EncodeFixed16(word, static_cast<std::uint16_t>(attribute | kAttrReceived));
  if (std::fseek(file, static_cast<long>(kMsgAttributeOffset), SEEK_SET) != 0) return false;
  if (std::fwrite(word, 1, 2, file) != 2) return false;
  return std::fflush(file) == 0;
}

}  // namespace

std::string DateStamp(const LocalTime& t) {
  return Format("%2.2d %s %2.2d  %2.2d:%2.2d:%2.2d", t.day, MonthAbbreviation(t.month),
                t.year % 100, t.hour, t.minute, t.second);
}

std::string SplitDateStamp(const LocalTime& t) {
  return Format("%2.2d %s %2.2d %2.2d:%2.2d:%2.2d", t.day, MonthAbbreviation(t.month), t.year % 100,
                t.hour, t.minute, t.second);
}

std::string HeaderDate(const LocalTime& time) { return DateStamp(time); }

namespace {

// The digits of a name that is a number before its extension ("0010.msg" gives "10"), without
// leading zeros; none for any other name.
std::optional<std::string_view> NumberOfName(std::string_view name) {
  const size_t dot = name.rfind('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty()) return std::nullopt;
  for (char c : base) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const size_t first = base.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : base.substr(first);
}

// Numbered names first, by value of any length; the others after them by CompareNames.
bool ListedBefore(const std::string& a, const std::string& b) {
  std::optional<std::string_view> numberA = NumberOfName(a);
  std::optional<std::string_view> numberB = NumberOfName(b);
  if (numberA && numberB) {
    if (numberA->size() != numberB->size()) return numberA->size() < numberB->size();
    if (int order = numberA->compare(*numberB); order != 0) return order < 0;
  } else if (numberA || numberB) {
    return numberA.has_value();
  }
  return CompareNames(a, b) < 0;
}

}  // namespace

std::vector<std::string> ListMessageFiles(const std::string& dir) {
  std::vector<std::string> names = platform::ListFiles(dir, "MSG");
  // The order the messages were written in: 9.msg before 10.msg.
  std::sort(names.begin(), names.end(), ListedBefore);
  return names;
}

std::int32_t MsgNumberOfName(std::string_view name) {
  std::int64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(value);
}

bool UsableMailDirectory(const std::optional<std::string>& setting) {
  return setting.has_value() && !setting->empty();
}

void ScanMsgNumbers(RunContext& ctx) {
  std::int32_t& high = ctx.state.HighMsgNumber;
  if (high != 0) return;
  const std::optional<std::string>& dir = ctx.db.settings.NetMail;
  if (UsableMailDirectory(dir)) {
    for (const std::string& name : platform::ListFiles(*dir, "MSG")) {
      high = std::max(high, MsgNumberOfName(name));
    }
  }
  if (high == 0) high = 1;
}

std::optional<std::string> NextMsgNumberName(RunContext& ctx) {
  const std::optional<std::string>& dir = ctx.db.settings.NetMail;
  std::int32_t& high = ctx.state.HighMsgNumber;
  if (!UsableMailDirectory(dir) || high >= kMaxMsgNumber) return std::nullopt;
  ++high;
  return Format("%s/%d.msg", dir->c_str(), high);
}

std::optional<std::string> NextMsgName(RunContext& ctx) {
  for (;;) {
    std::optional<std::string> path = NextMsgNumberName(ctx);
    if (!path || !platform::PathExists(*path)) return path;
  }
}

bool ReadMsgHeader(std::FILE* file, MsgHeader& header) {
  MsgHeaderBytes bytes{};
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
  header = DecodeMsgHeader(bytes);
  return true;
}

int ReadTextLine(std::FILE* file, std::string& line, unsigned char delimiter) {
  line.clear();
  for (;;) {
    int c = std::getc(file);
    if (c == EOF || c == delimiter) return 1;
    if (c == 0) return 0;
    if (c != '\n') line.push_back(static_cast<char>(c));
  }
}

int MarkReceived(const std::string& path, Log& log) {
  FilePtr file = OpenBinary(path, "r+b");
  bool marked = file != nullptr && SetReceivedBit(file.get());
  if (file != nullptr && std::fclose(file.release()) != 0) marked = false;
  if (!marked) {
    log.LogMessage(0, "fido: fail(open) %s", LoggableText(path).c_str());
    return 1;
  }
  log.LogMessage(1, " + %s (Rcv)", LoggableText(path).c_str());
  return 0;
}

}  // namespace tolm

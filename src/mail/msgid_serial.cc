// The MSGID serial counter and the small file that carries it from one run to the next.
#include "mail/msgid_serial.h"

#include <cerrno>

#include "base/format.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// Serials reserved in the file at a time: one write per block instead of one per message.
constexpr std::uint32_t kBlock = 256;
constexpr std::int64_t kMaxFileSize = 64;

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::uint32_t ClockSerial(const LocalTime& t) {
  const std::int64_t seconds =
      DaysFromCivil(t.year, t.month + 1, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return static_cast<std::uint32_t>(seconds);
}

// Replaces the file with the serial through a temporary and an atomic rename; 0 or errno.
int WriteSerialFile(const std::string& path, std::uint32_t serial) {
  const std::string target = platform::ReplacementTarget(path);
  const std::string temporary = target + ".tmp";
  bool created = false;
  int error = platform::WriteReplacement(temporary, target, MsgIdFileText(serial), &created);
  if (error != 0) return error;
  error = platform::ReplaceAtomic(temporary, target);
  if (error != 0) platform::RemovePath(temporary);
  return error;
}

void Write(RunContext& ctx, std::uint32_t serial) {
  MsgIdSerialState& s = ctx.state.msgIds;
  if (s.file.empty()) return;
  const int error = WriteSerialFile(s.file, serial);
  if (error == 0 || s.writeFailed) return;
  s.writeFailed = true;
  ctx.log.LogMessage(0, "ERROR: write '%s' %s", s.file.c_str(), platform::ErrorText(error).c_str());
}

void Start(RunContext& ctx) {
  MsgIdSerialState& s = ctx.state.msgIds;
  s.started = true;
  if (s.file.empty()) return;
  std::string text;
  const int error = platform::ReadRegularFile(s.file, kMaxFileSize, text);
  if (error == ENOENT) return;
  if (error != 0 || !ParseMsgIdFile(text, s.last)) {
    ctx.log.LogMessage(0, "ERROR: read '%s' %s", s.file.c_str(),
                       error != 0 ? platform::ErrorText(error).c_str() : "no serial");
    s.last = 0;
    return;
  }
  s.reserved = s.last;
}

}  // namespace

std::string MsgIdFileText(std::uint32_t serial) { return Format("%8.8x\n", serial); }

bool ParseMsgIdFile(std::string_view text, std::uint32_t& serial) {
  if (text.size() != 9 || text[8] != '\n') return false;
  std::uint32_t value = 0;
  for (char c : text.substr(0, 8)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  serial = value;
  return true;
}

std::uint32_t NextMsgIdSerial(RunContext& ctx) {
  MsgIdSerialState& s = ctx.state.msgIds;
  if (!s.started) Start(ctx);
  const std::uint32_t fromClock = ClockSerial(ctx.clock.Now());
  std::uint32_t serial = s.last + 1;
  if (serial == 0 || fromClock > serial) serial = fromClock;
  if (serial > s.reserved || serial < s.last) {
    s.reserved = serial + (kBlock - 1);
    Write(ctx, s.reserved);
  }
  s.last = serial;
  s.handedOut = true;
  return serial;
}

bool SaveMsgIdSerial(RunContext& ctx) {
  MsgIdSerialState& s = ctx.state.msgIds;
  if (!s.handedOut || s.file.empty() || s.last == s.reserved) return true;
  const int error = WriteSerialFile(s.file, s.last);
  if (error == 0) {
    s.reserved = s.last;
    return true;
  }
  // The file keeps the block it last vouched for: at worst the next run skips its rest.
  if (!s.writeFailed) {
    ctx.log.LogMessage(0, "ERROR: write '%s' %s", s.file.c_str(),
                       platform::ErrorText(error).c_str());
  }
  s.writeFailed = true;
  return false;
}

}  // namespace tolm

// Reading Squish bases and *.MSG echo directories for rescans. Every offset and length taken
// from a base is checked against the file's size before it is used, and every walk is bounded
// by a count, so a garbled or hostile base ends a read, never the run.
#include "mail/squish_base.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/format.h"
#include "base/text.h"
#include "mail/coding.h"
#include "mail/msg_header.h"
#include "mail/stored_message.h"
#include "platform/fs.h"
#include "platform/read_only_file.h"

namespace tolm {

static_assert(kSquishBaseHeaderSize == 256 && kSquishFrameHeaderSize == 28 &&
                  kSquishMessageHeaderSize == 238 && kSquishIndexRecordSize == 12,
              "Squish record sizes");

namespace {

// No single message of an echo area comes near this; a longer one is a garbled length.
constexpr std::uint32_t kMaxMessageLength = 16u << 20;
// The longest text read of a *.MSG file.
constexpr std::int64_t kMaxMsgFileSize = 4 << 20;
constexpr int kLockRetryMs = 100;
// Bytes of a frame read at once: the headers and a message of ordinary length.
constexpr size_t kFirstFrameRead = 1024;
// Index records read at a time.
constexpr std::uint64_t kIndexChunk = 128;

constexpr std::uint16_t kFrameNormal = 0;

// The offsets of the fields the reader uses.
namespace base_field {
constexpr size_t kHeaderLength = 0, kNumMessages = 4;
}
namespace frame_field {
constexpr size_t kId = 0, kFrameLength = 12, kMessageLength = 16, kControlLength = 20, kType = 24;
}
namespace message_field {
constexpr size_t kFrom = 4, kTo = 40, kSubject = 76, kOrigin = 148, kDestination = 156,
                 kWritten = 164, kArrived = 168, kDateText = 218;
}

NetAddress DecodeAddress(const unsigned char* p) {
  return NetAddress{static_cast<std::int16_t>(DecodeFixed16(p)),
                    static_cast<std::int16_t>(DecodeFixed16(p + 2)),
                    static_cast<std::int16_t>(DecodeFixed16(p + 4)),
                    static_cast<std::int16_t>(DecodeFixed16(p + 6))};
}

// A stored date: the date word, then the time word; the stamp puts the date in front.
std::uint32_t DecodeDosDate(const unsigned char* p) {
  std::uint32_t date = DecodeFixed16(p);
  return date == 0 ? 0 : date << 16 | DecodeFixed16(p + 2);
}

// The control information: 0x01-led kludges without CRs, ending at a zero byte.
std::vector<std::string> SplitControl(std::string_view control) {
  control = CutText(control, control.size());
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < control.size()) {
    if (control[pos] == '\x01') {
      ++pos;
      continue;
    }
    size_t end = control.find('\x01', pos);
    if (end == std::string_view::npos) end = control.size();
    lines.emplace_back(control.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

BaseRead Failure(BaseStatus status, std::string detail) {
  BaseRead read;
  read.status = status;
  read.detail = std::move(detail);
  return read;
}

// One index record's frame, its headers decoded; the text only when wanted.
enum class FrameCheck { Message, Skip, Garbled };

struct FrameReader {
  const ByteSource& data;
  std::uint64_t dataSize;
  BaseRead& read;

  // Reads the frame's headers and, in the same read, what follows them up to bytes.size();
  // have is set to the bytes read.
  FrameCheck Header(std::uint32_t offset, std::vector<unsigned char>& bytes, size_t& have,
                    std::uint32_t& messageLength, std::uint32_t& controlLength) {
    if (offset < kSquishBaseHeaderSize || offset + std::uint64_t{kSquishFrameHeaderSize} > dataSize)
      return Fail(offset, "frame offset outside the file");
    // One read for the headers and most messages whole; a message always has its header, so
    // a frame too near the end for both fails its length check below.
    have = static_cast<size_t>(std::min<std::uint64_t>(bytes.size(), dataSize - offset));
    if (!data.ReadAt(offset, bytes.data(), have)) return Fail(offset, "short read");
    read.bytesRead += have;
    if (DecodeFixed32(bytes.data() + frame_field::kId) != kSquishFrameId)
      return Fail(offset, "bad frame id");
    if (DecodeFixed16(bytes.data() + frame_field::kType) != kFrameNormal) return FrameCheck::Skip;
    std::uint32_t frameLength = DecodeFixed32(bytes.data() + frame_field::kFrameLength);
    messageLength = DecodeFixed32(bytes.data() + frame_field::kMessageLength);
    controlLength = DecodeFixed32(bytes.data() + frame_field::kControlLength);
    std::uint64_t body = offset + std::uint64_t{kSquishFrameHeaderSize};
    if (messageLength < kSquishMessageHeaderSize || messageLength > kMaxMessageLength ||
        messageLength > frameLength || body + frameLength > dataSize ||
        controlLength > messageLength - kSquishMessageHeaderSize)
      return Fail(offset, "bad frame length");
    return FrameCheck::Message;
  }

  FrameCheck Fail(std::uint32_t offset, const char* what) {
    read.status = BaseStatus::Garbled;
    read.detail = Format("%s at offset %u", what, static_cast<unsigned>(offset));
    return FrameCheck::Garbled;
  }
};

BaseMessage DecodeMessageHeader(const unsigned char* m) {
  BaseMessage message;
  message.fromName = DecodeTextField(m + message_field::kFrom, 36);
  message.toName = DecodeTextField(m + message_field::kTo, 36);
  message.subject = DecodeTextField(m + message_field::kSubject, 72);
  message.origin = DecodeAddress(m + message_field::kOrigin);
  message.destination = DecodeAddress(m + message_field::kDestination);
  message.arrived = DecodeDosDate(m + message_field::kArrived);
  if (message.arrived == 0) message.arrived = DecodeDosDate(m + message_field::kWritten);
  message.dateText = DecodeTextField(m + message_field::kDateText, 20);
  return message;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace

bool MemorySource::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) const {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  std::copy_n(bytes_.data() + offset, length, buffer);
  return true;
}

std::uint32_t DosStamp(const LocalTime& time) {
  int year = std::clamp(time.year - 1980, 0, 127);
  std::uint32_t date = static_cast<std::uint32_t>(year << 9 | (time.month + 1) << 5 | time.day);
  std::uint32_t clock =
      static_cast<std::uint32_t>(time.hour << 11 | time.minute << 5 | time.second / 2);
  return date << 16 | clock;
}

std::uint32_t DosStampDaysBefore(const LocalTime& now, int days) {
  std::int64_t day = DaysFromCivil(now.year, static_cast<unsigned>(now.month + 1),
                                   static_cast<unsigned>(now.day)) -
                     days;
  LocalTime then = now;
  int month = 1;
  CivilFromDays(day, then.year, month, then.day);
  then.month = month - 1;
  if (then.year < 1980) return DosStamp(LocalTime{1980, 0, 1, 0, 0, 0});
  return DosStamp(then);
}

std::uint32_t DosStampOfDateText(std::string_view text) {
  // Skip a leading weekday ("Mon "), as the SEAdog form has it.
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  };
  auto number = [&](int& value) {
    skipBlanks();
    size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < 4 && text[pos] >= '0' && text[pos] <= '9')
      value = value * 10 + (text[pos++] - '0');
    return pos > start;
  };
  skipBlanks();
  if (pos < text.size() && !(text[pos] >= '0' && text[pos] <= '9')) {
    while (pos < text.size() && text[pos] != ' ') ++pos;
  }
  LocalTime time;
  if (!number(time.day)) return 0;
  skipBlanks();
  std::string_view month = text.substr(pos, 3);
  time.month = -1;
  for (int m = 0; m < 12; ++m)
    if (month.size() == 3 && CompareNames(month, MonthAbbreviation(m)) == 0) time.month = m;
  if (time.month < 0) return 0;
  pos += 3;
  int year = 0;
  if (!number(year) || !number(time.hour)) return 0;
  if (pos >= text.size() || text[pos] != ':') return 0;
  ++pos;
  if (!number(time.minute)) return 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    number(time.second);
  }
  time.year = year < 80 ? 2000 + year : year < 100 ? 1900 + year : year;
  if (time.year < 1980 || time.day < 1 || time.day > 31 || time.hour > 23 || time.minute > 59 ||
      time.second > 59)
    return 0;
  return DosStamp(time);
}

BaseRead DecodeSquishBase(const ByteSource& data, const ByteSource& index,
                          const BaseSelection& sel) {
  std::int64_t dataSize = data.Size();
  std::int64_t indexSize = index.Size();
  std::array<unsigned char, kSquishBaseHeaderSize> header{};
  if (dataSize < static_cast<std::int64_t>(header.size()) || indexSize < 0 ||
      !data.ReadAt(0, header.data(), header.size()))
    return Failure(BaseStatus::Garbled, "no base header");
  if (DecodeFixed32(header.data() + base_field::kHeaderLength) != kSquishBaseHeaderSize)
    return Failure(BaseStatus::Garbled, "bad base header length");
  BaseRead read;
  read.bytesRead = header.size();
  // The header's count is the one to trust; an index can be longer after deletions.
  std::uint64_t count =
      std::min<std::uint64_t>(DecodeFixed32(header.data() + base_field::kNumMessages),
                              static_cast<std::uint64_t>(indexSize) / kSquishIndexRecordSize);
  // The index is read from its end in chunks, so that a rescan of a few messages of a large
  // base reads a few records, not the whole index.
  std::string records;
  std::uint64_t chunkStart = count;
  FrameReader frames{data, static_cast<std::uint64_t>(dataSize), read};
  std::vector<unsigned char> bytes(kFirstFrameRead);
  size_t have = 0;
  for (std::uint64_t i = count; i-- > 0 && read.messages.size() < sel.maxCount;) {
    if (i < chunkStart) {
      chunkStart = i + 1 > kIndexChunk ? i + 1 - kIndexChunk : 0;
      records.assign((i + 1 - chunkStart) * kSquishIndexRecordSize, '\0');
      if (!index.ReadAt(chunkStart * kSquishIndexRecordSize,
                        reinterpret_cast<unsigned char*>(records.data()), records.size()))
        return Failure(BaseStatus::Unreadable, "short index read");
      read.bytesRead += records.size();
    }
    std::uint32_t offset = DecodeFixed32(reinterpret_cast<const unsigned char*>(records.data()) +
                                         (i - chunkStart) * kSquishIndexRecordSize);
    if (offset == 0) continue;  // a message being written
    std::uint32_t messageLength = 0, controlLength = 0;
    FrameCheck check = frames.Header(offset, bytes, have, messageLength, controlLength);
    if (check == FrameCheck::Garbled) {
      read.messages.clear();
      return read;
    }
    if (check == FrameCheck::Skip) continue;
    BaseMessage message = DecodeMessageHeader(bytes.data() + kSquishFrameHeaderSize);
    if (sel.since != 0) {
      if (message.arrived == 0) continue;
      if (message.arrived < sel.since) break;  // messages are stored in the order they came
    }
    constexpr size_t kHeaders = kSquishFrameHeaderSize + kSquishMessageHeaderSize;
    std::string rest(messageLength - kSquishMessageHeaderSize, '\0');
    const size_t inBuffer = std::min(rest.size(), have - kHeaders);
    std::copy_n(bytes.begin() + kHeaders, inBuffer, rest.begin());
    const size_t missing = rest.size() - inBuffer;
    if (missing > 0 &&
        !data.ReadAt(std::uint64_t{offset} + kHeaders + inBuffer,
                     reinterpret_cast<unsigned char*>(rest.data() + inBuffer), missing)) {
      frames.Fail(offset, "short read");
      read.messages.clear();
      return read;
    }
    read.bytesRead += missing;
    message.kludges = SplitControl(std::string_view(rest).substr(0, controlLength));
    message.text = std::string(CutText(std::string_view(rest).substr(controlLength), rest.size()));
    read.messages.push_back(std::move(message));
  }
  std::reverse(read.messages.begin(), read.messages.end());
  return read;
}

namespace {

// The first of the candidate names that exists; else a name in dir that equals name without
// regard to case.
std::optional<std::string> FindFile(const std::string& stem, std::string_view extension) {
  std::string lower = stem + "." + std::string(extension);
  std::string upper = stem + ".";
  for (char c : extension) upper += static_cast<char>(c - 'a' + 'A');
  for (const std::string& candidate : {lower, upper})
    if (platform::PathExists(candidate)) return candidate;
  std::string dir = platform::DirectoryOf(stem);
  size_t slash = stem.rfind('/');
  std::string wanted =
      (slash == std::string::npos ? stem : stem.substr(slash + 1)) + "." + std::string(extension);
  for (const std::string& name : platform::ListEntries(dir))
    if (CompareNames(name, wanted) == 0) return platform::JoinPath(dir, name);
  return std::nullopt;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(const platform::ReadOnlyFile& file) : file_(file) {}
  std::int64_t Size() const override { return file_.Size(); }
  bool ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) const override {
    return file_.ReadAt(offset, buffer, length);
  }

 private:
  const platform::ReadOnlyFile& file_;
};

}  // namespace

std::optional<std::pair<std::string, std::string>> FindSquishFiles(const std::string& basePath) {
  std::optional<std::string> data = FindFile(basePath, "sqd");
  if (!data) return std::nullopt;
  std::optional<std::string> index = FindFile(basePath, "sqi");
  return std::make_pair(*data, index.value_or(basePath + ".sqi"));
}

BaseRead ReadSquishBase(const std::string& basePath, const BaseSelection& sel, int lockWaitMs) {
  auto files = FindSquishFiles(basePath);
  if (!files) return Failure(BaseStatus::Missing, Format("no %s.sqd", basePath.c_str()));
  platform::ReadOnlyFile data;
  platform::ReadOnlyFile index;
  if (int error = data.Open(files->first))
    return Failure(BaseStatus::Unreadable,
                   Format("%s: %s", files->first.c_str(), platform::ErrorText(error).c_str()));
  if (int error = index.Open(files->second))
    return Failure(BaseStatus::Unreadable,
                   Format("%s: %s", files->second.c_str(), platform::ErrorText(error).c_str()));
  for (int waited = 0; !data.TryLockByte(0); waited += kLockRetryMs) {
    if (waited >= lockWaitMs)
      return Failure(BaseStatus::Locked, Format("%s is locked", files->first.c_str()));
    platform::SleepMilliseconds(kLockRetryMs);
  }
  return DecodeSquishBase(FileSource(data), FileSource(index), sel);
}

BaseRead ReadMsgArea(const std::string& dir, const BaseSelection& sel) {
  if (!platform::IsListableDirectory(dir))
    return Failure(BaseStatus::Missing, Format("no directory %s", dir.c_str()));
  std::vector<std::pair<std::int32_t, std::string>> numbered;
  for (const std::string& name : platform::ListFiles(dir, "MSG"))
    if (std::int32_t number = MsgNumberOfName(name); number > 0)
      numbered.emplace_back(number, name);
  std::sort(numbered.begin(), numbered.end());
  BaseRead read;
  for (auto it = numbered.rbegin(); it != numbered.rend() && read.messages.size() < sel.maxCount;
       ++it) {
    std::string bytes;
    if (platform::ReadRegularFile(platform::JoinPath(dir, it->second), kMaxMsgFileSize, bytes) !=
            0 ||
        bytes.size() < kMsgHeaderSize)
      continue;
    read.bytesRead += bytes.size();
    MsgHeaderBytes headerBytes{};
    std::copy_n(bytes.begin(), kMsgHeaderSize, headerBytes.begin());
    MsgHeader header = DecodeMsgHeader(headerBytes);
    BaseMessage message;
    message.fromName = header.fromName;
    message.toName = header.toName;
    message.subject = header.subject;
    message.dateText = header.dateTime;
    message.origin = HeaderOrigin(header, 0);
    message.destination = HeaderDestination(header, 0);
    message.arrived = DosStampOfDateText(header.dateTime);
    // Written dates of different systems need not rise with the numbers, so every file is looked
    // at.
    if (sel.since != 0 && (message.arrived == 0 || message.arrived < sel.since)) continue;
    std::string_view text = CutText(std::string_view(bytes).substr(kMsgHeaderSize), bytes.size());
    if (text.substr(0, 5) == "AREA:") {
      size_t end = text.find('\r');
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    message.text = std::string(text);
    read.messages.push_back(std::move(message));
  }
  std::reverse(read.messages.begin(), read.messages.end());
  return read;
}

}  // namespace tolm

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
constexpr int kLockRetryMs = 100;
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

namespace {

// The index read from its end in chunks, so that a rescan of a few messages of a large base
// reads a few records, not the whole index.
class IndexWalk {
 public:
  IndexWalk(const ByteSource& index, std::uint64_t count, BaseRead& read)
      : index_(index), next_(count), chunkStart_(count), read_(read) {}

  // The offset of the next record back; false at the start or on a short read (status set).
  bool Previous(std::uint32_t& offset) {
    if (next_ == 0) return false;
    const std::uint64_t i = --next_;
    if (i < chunkStart_) {
      chunkStart_ = i + 1 > kIndexChunk ? i + 1 - kIndexChunk : 0;
      records_.assign((i + 1 - chunkStart_) * kSquishIndexRecordSize, '\0');
      if (!index_.ReadAt(chunkStart_ * kSquishIndexRecordSize,
                         reinterpret_cast<unsigned char*>(records_.data()), records_.size())) {
        read_.status = BaseStatus::Unreadable;
        read_.detail = "short index read";
        return false;
      }
      read_.bytesRead += records_.size();
    }
    offset = DecodeFixed32(reinterpret_cast<const unsigned char*>(records_.data()) +
                           (i - chunkStart_) * kSquishIndexRecordSize);
    return true;
  }

 private:
  const ByteSource& index_;
  std::uint64_t next_;
  std::uint64_t chunkStart_;
  std::string records_;
  BaseRead& read_;
};

constexpr size_t kFrameHeaders = kSquishFrameHeaderSize + kSquishMessageHeaderSize;

// The message count the base header gives, within what the index holds; nullopt (status set)
// when the header is no Squish header.
std::optional<std::uint64_t> BaseCount(const ByteSource& data, const ByteSource& index,
                                       BaseRead& read) {
  std::array<unsigned char, kSquishBaseHeaderSize> header{};
  std::int64_t dataSize = data.Size();
  std::int64_t indexSize = index.Size();
  if (dataSize < static_cast<std::int64_t>(header.size()) || indexSize < 0 ||
      !data.ReadAt(0, header.data(), header.size())) {
    read = Failure(BaseStatus::Garbled, "no base header");
    return std::nullopt;
  }
  if (DecodeFixed32(header.data() + base_field::kHeaderLength) != kSquishBaseHeaderSize) {
    read = Failure(BaseStatus::Garbled, "bad base header length");
    return std::nullopt;
  }
  read.bytesRead = header.size();
  // The header's count is the one to trust; an index can be longer after deletions.
  return std::min<std::uint64_t>(DecodeFixed32(header.data() + base_field::kNumMessages),
                                 static_cast<std::uint64_t>(indexSize) / kSquishIndexRecordSize);
}

// A frame ChooseFrames took: where it is and the lengths its header gave.
struct ChosenFrame {
  std::uint32_t offset = 0;
  std::uint32_t messageLength = 0;
  std::uint32_t controlLength = 0;
};

// The frames sel chooses, newest first, from their headers alone; false when a frame did not
// check out.
bool ChooseFrames(const ByteSource& data, const ByteSource& index, const BaseSelection& sel,
                  std::uint64_t count, BaseRead& read, std::vector<ChosenFrame>& chosen) {
  IndexWalk walk(index, count, read);
  FrameReader frames{data, static_cast<std::uint64_t>(data.Size()), read};
  std::vector<unsigned char> bytes(kFrameHeaders);
  std::unordered_set<std::uint32_t> seen;
  std::uint64_t bytesChosen = 0;
  size_t have = 0;
  std::uint32_t offset = 0;
  while (chosen.size() < sel.maxCount && walk.Previous(offset)) {
    if (offset == 0) continue;  // a message being written
    ChosenFrame frame{offset, 0, 0};
    FrameCheck check = frames.Header(offset, bytes, have, frame.messageLength, frame.controlLength);
    if (check == FrameCheck::Garbled) return false;
    // An index that names one frame again gets it once.
    if (check == FrameCheck::Skip || seen.count(offset) != 0) continue;
    BaseMessage message = DecodeMessageHeader(bytes.data() + kSquishFrameHeaderSize);
    if (sel.since != 0) {
      if (message.arrived == 0) continue;
      if (message.arrived < sel.since) break;  // messages are stored in the order they came
    }
    if (frame.messageLength - kSquishMessageHeaderSize > kMaxRescanText) {
      ++read.skippedLong;
      continue;
    }
    const std::uint64_t size = frame.messageLength - kSquishMessageHeaderSize + kSentOverhead;
    if (bytesChosen + size > sel.maxBytes) {
      read.bytesReached = true;
      break;
    }
    bytesChosen += size;
    seen.insert(offset);
    chosen.push_back(frame);
  }
  read.chosen = static_cast<std::uint32_t>(chosen.size());
  read.chosenBytes = bytesChosen;
  return read.status == BaseStatus::Ok;
}

// The whole message of a frame that ChooseFrames took, in one read; false (status set) when
// it is no longer what its header said.
bool ReadFrame(const ByteSource& data, const ChosenFrame& frame, BaseRead& read, BaseMessage& out) {
  const std::uint64_t length = std::uint64_t{kSquishFrameHeaderSize} + frame.messageLength;
  std::string bytes(static_cast<size_t>(length), '\0');
  auto* raw = reinterpret_cast<unsigned char*>(bytes.data());
  if (!data.ReadAt(frame.offset, raw, bytes.size()) ||
      DecodeFixed32(raw + frame_field::kId) != kSquishFrameId ||
      DecodeFixed32(raw + frame_field::kMessageLength) != frame.messageLength ||
      DecodeFixed32(raw + frame_field::kControlLength) != frame.controlLength) {
    read.status = BaseStatus::Garbled;
    read.detail =
        Format("frame changed while read at offset %u", static_cast<unsigned>(frame.offset));
    return false;
  }
  read.bytesRead += bytes.size();
  out = DecodeMessageHeader(raw + kSquishFrameHeaderSize);
  std::string_view rest = std::string_view(bytes).substr(kFrameHeaders);
  out.kludges = SplitControl(rest.substr(0, frame.controlLength));
  out.text = std::string(CutText(rest.substr(frame.controlLength), rest.size()));
  return true;
}

// Collects what a visit hands over, for the readers that want all messages at once.
MessageVisitor Collector(std::vector<BaseMessage>& into) {
  return [&into](BaseMessage&& message) {
    into.push_back(std::move(message));
    return true;
  };
}

}  // namespace

BaseRead VisitSquishBase(const ByteSource& data, const ByteSource& index, const BaseSelection& sel,
                         const MessageVisitor& visit) {
  BaseRead read;
  std::optional<std::uint64_t> count = BaseCount(data, index, read);
  if (!count) return read;
  std::vector<ChosenFrame> chosen;
  if (!ChooseFrames(data, index, sel, *count, read, chosen) || !visit) return read;
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    BaseMessage message;
    if (!ReadFrame(data, *it, read, message) || !visit(std::move(message))) break;
  }
  return read;
}

BaseRead DecodeSquishBase(const ByteSource& data, const ByteSource& index,
                          const BaseSelection& sel) {
  std::vector<BaseMessage> messages;
  BaseRead read = VisitSquishBase(data, index, sel, Collector(messages));
  // A base that does not check out gives nothing, not the messages read before the fault.
  if (read.status == BaseStatus::Ok) read.messages = std::move(messages);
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

BaseRead VisitSquishFiles(const std::string& basePath, const BaseSelection& sel, int lockWaitMs,
                          BaseReadCache* cache, const MessageVisitor& visit) {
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
  // A base found locked once in the run is tried once more, without the wait.
  const bool waitedBefore = cache != nullptr && cache->lockedBases.count(basePath) != 0;
  for (int waited = 0; !data.TryLockByte(0); waited += kLockRetryMs) {
    if (waitedBefore || waited >= lockWaitMs) {
      if (cache != nullptr) cache->lockedBases.insert(basePath);
      return Failure(BaseStatus::Locked,
                     Format("%s is locked%s", files->first.c_str(),
                            waitedBefore ? ", as it was earlier in this run" : ""));
    }
    platform::SleepMilliseconds(kLockRetryMs);
  }
  return VisitSquishBase(FileSource(data), FileSource(index), sel, visit);
}

BaseRead ReadSquishBase(const std::string& basePath, const BaseSelection& sel, int lockWaitMs) {
  std::vector<BaseMessage> messages;
  BaseRead read = VisitSquishFiles(basePath, sel, lockWaitMs, nullptr, Collector(messages));
  if (read.status == BaseStatus::Ok) read.messages = std::move(messages);
  return read;
}

namespace {

constexpr const char* kHighWaterSubject = "High wadda' mark";

// The numbered files of a *.MSG folder, newest first, one file per number (of names such as
// "1.MSG" and "00001.msg" the first in name order).
std::vector<MsgFolderFile> ListMsgFolder(const std::string& dir) {
  std::vector<MsgFolderFile> files;
  for (const std::string& name : platform::ListFiles(dir, "MSG"))
    if (std::int32_t number = MsgNumberOfName(name); number > 0)
      files.push_back(MsgFolderFile{number, name, false, 0});
  std::sort(files.begin(), files.end(), [](const MsgFolderFile& a, const MsgFolderFile& b) {
    return a.number != b.number ? a.number > b.number : a.name < b.name;
  });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const MsgFolderFile& a, const MsgFolderFile& b) {
                            return a.number == b.number;
                          }),
              files.end());
  return files;
}

// A message file's bytes, the link itself never followed; false for a link, anything but a
// regular file, one shorter than a header and one whose text is longer than a rescan sends
// (longer set).
bool ReadMsgFile(const std::string& path, std::string& bytes, bool& longer) {
  longer = false;
  platform::ReadOnlyFile file;
  if (file.Open(path, /*followLinks=*/false) != 0) return false;
  const std::int64_t size = file.Size();
  if (size < static_cast<std::int64_t>(kMsgHeaderSize)) return false;
  if (static_cast<std::uint64_t>(size) - kMsgHeaderSize > kMaxRescanText) {
    longer = true;
    return false;
  }
  bytes.assign(static_cast<size_t>(size), '\0');
  return file.ReadAt(0, bytes.data(), bytes.size());
}

MsgHeader HeaderOfBytes(const std::string& bytes) {
  MsgHeaderBytes headerBytes{};
  std::copy_n(bytes.begin(), kMsgHeaderSize, headerBytes.begin());
  return DecodeMsgHeader(headerBytes);
}

// The tosser's high-water mark: its subject and no echomail trace in the text.
bool IsHighWaterMark(const MsgHeader& header, std::string_view text) {
  return CompareNames(header.subject, kHighWaterSubject) == 0 &&
         text.find("SEEN-BY:") == std::string_view::npos;
}

// The message of a file's bytes; false for the high-water mark.
bool MessageOfBytes(const std::string& bytes, BaseMessage& message) {
  MsgHeader header = HeaderOfBytes(bytes);
  std::string_view text = CutText(std::string_view(bytes).substr(kMsgHeaderSize), bytes.size());
  if (IsHighWaterMark(header, text)) return false;
  message.fromName = header.fromName;
  message.toName = header.toName;
  message.subject = header.subject;
  message.dateText = header.dateTime;
  message.origin = HeaderOrigin(header, 0);
  message.destination = HeaderDestination(header, 0);
  message.arrived = DosStampOfDateText(header.dateTime);
  if (text.substr(0, 5) == "AREA:") {
    size_t end = text.find('\r');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  message.text = std::string(text);
  return true;
}

}  // namespace

namespace {

// The files sel chooses of a folder's, newest first; each file read whole once and its date
// kept in files.
std::vector<const MsgFolderFile*> ChooseMsgFiles(const std::string& dir,
                                                 std::vector<MsgFolderFile>& files,
                                                 const BaseSelection& sel, BaseRead& read) {
  std::vector<const MsgFolderFile*> chosen;
  std::uint64_t bytesChosen = 0;
  std::string bytes;
  BaseMessage message;
  for (MsgFolderFile& file : files) {
    if (chosen.size() >= sel.maxCount) break;
    // Written dates of different systems need not rise with the numbers, so every file is
    // looked at; its date once per run.
    if (sel.since != 0 && file.dated && (file.stamp == 0 || file.stamp < sel.since)) continue;
    bool longer = false;
    if (!ReadMsgFile(platform::JoinPath(dir, file.name), bytes, longer)) {
      read.skippedLong += longer ? 1 : 0;
      continue;
    }
    read.bytesRead += bytes.size();
    if (!MessageOfBytes(bytes, message)) continue;
    file.dated = true;
    file.stamp = message.arrived;
    if (sel.since != 0 && (message.arrived == 0 || message.arrived < sel.since)) continue;
    const std::uint64_t size = bytes.size() - kMsgHeaderSize + kSentOverhead;
    if (bytesChosen + size > sel.maxBytes) {
      read.bytesReached = true;
      break;
    }
    bytesChosen += size;
    chosen.push_back(&file);
  }
  read.chosen = static_cast<std::uint32_t>(chosen.size());
  read.chosenBytes = bytesChosen;
  return chosen;
}

}  // namespace

BaseRead VisitMsgArea(const std::string& dir, const BaseSelection& sel, BaseReadCache* cache,
                      const MessageVisitor& visit) {
  if (!platform::IsListableDirectory(dir))
    return Failure(BaseStatus::Missing, Format("no directory %s", dir.c_str()));
  std::vector<MsgFolderFile> listed;
  std::vector<MsgFolderFile>& files =
      cache != nullptr
          ? cache->msgFolders.try_emplace(dir, std::vector<MsgFolderFile>()).first->second
          : listed;
  if (cache == nullptr || files.empty()) files = ListMsgFolder(dir);
  BaseRead read;
  const std::vector<const MsgFolderFile*> chosen = ChooseMsgFiles(dir, files, sel, read);
  if (!visit) return read;
  std::string bytes;
  BaseMessage message;
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    bool longer = false;
    if (!ReadMsgFile(platform::JoinPath(dir, (*it)->name), bytes, longer) ||
        !MessageOfBytes(bytes, message))
      continue;
    read.bytesRead += bytes.size();
    if (!visit(std::move(message))) break;
  }
  return read;
}

BaseRead ReadMsgArea(const std::string& dir, const BaseSelection& sel) {
  std::vector<BaseMessage> messages;
  BaseRead read = VisitMsgArea(dir, sel, nullptr, Collector(messages));
  read.messages = std::move(messages);
  return read;
}

}  // namespace tolm

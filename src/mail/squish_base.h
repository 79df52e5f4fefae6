// Read-only access to the message bases of echo areas, for rescans: Squish bases (a .sqd data
// file and its .sqi index) and *.MSG directories, the newest messages or those of recent days.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/net_address.h"
#include "platform/clock.h"

namespace tolm {

constexpr std::size_t kSquishBaseHeaderSize = 256;
constexpr std::size_t kSquishFrameHeaderSize = 28;
constexpr std::size_t kSquishMessageHeaderSize = 238;
constexpr std::size_t kSquishIndexRecordSize = 12;
constexpr std::uint32_t kSquishFrameId = 0xAFAE4453;
// The longest stored text (control lines and text) a rescan sends; a longer message is
// skipped, so that one stored frame cannot make a packet of its own size.
constexpr std::size_t kMaxRescanText = 64 * 1024;

// One stored echomail message as a rescan sends it.
struct BaseMessage {
  std::string fromName;
  std::string toName;
  std::string subject;
  std::string dateText;  // the FTS-0001 date text
  NetAddress origin;     // as the header holds it (zone 0 in a *.MSG header)
  NetAddress destination;
  std::uint32_t arrived = 0;         // DOS stamp (date word << 16 | time word); 0: none
  std::vector<std::string> kludges;  // the stored control lines, each without its 0x01
  std::string text;                  // the text with CR line ends, SEEN-BY and PATH at its end
};

// Which messages a rescan wants: the newest up to maxCount, and with since set only those that
// arrived (or, lacking an arrival date, were written) at or after that DOS stamp.
struct BaseSelection {
  std::uint32_t maxCount = 0;
  std::uint32_t since = 0;
  // The newest messages whose stored lengths (each with kSentOverhead) stay within this are
  // chosen; a bound of bytes cuts off the oldest, as the count does.
  std::uint64_t maxBytes = UINT64_MAX;
};

// What a packet adds to a stored message of ordinary form: its packed header, names and
// subject, the AREA line, the RESCANNED kludge, the line ends of its kludges and the growth of
// its SEEN-BY and PATH lines. An estimate; the packet's writer counts the bytes themselves.
constexpr std::uint64_t kSentOverhead = 384;

enum class BaseStatus { Ok, Missing, Unreadable, Locked, Garbled };

// The outcome of reading a base: the messages chosen, oldest first, or why none could be had.
struct BaseRead {
  BaseStatus status = BaseStatus::Ok;
  std::string detail;  // what went wrong, for the log line
  std::vector<BaseMessage> messages;
  std::uint64_t bytesRead = 0;  // bytes of the base files read
  std::uint32_t skippedLong = 0;  // messages skipped as longer than kMaxRescanText
  bool bytesReached = false;      // sel.maxBytes left out older messages
  std::uint32_t chosen = 0;       // the messages sel chose
  std::uint64_t chosenBytes = 0;  // their stored lengths, each with kSentOverhead
};

// Takes each chosen message, oldest first; false stops the read there. An empty visitor
// only chooses: the result then tells how many messages, of how many bytes, sel takes.
using MessageVisitor = std::function<bool(BaseMessage&&)>;

// What the reads of one run learn once: the numbered files of each *.MSG folder (and, once
// looked at, their dates) and the Squish bases found locked, so that a run with many orders
// on one base lists it and waits for its lock once.
struct MsgFolderFile {
  std::int32_t number = 0;
  std::string name;
  bool dated = false;       // stamp was read
  std::uint32_t stamp = 0;  // the date text's stamp; 0 when it cannot be read
};
struct BaseReadCache {
  std::unordered_map<std::string, std::vector<MsgFolderFile>> msgFolders;  // newest first
  std::unordered_set<std::string> lockedBases;
};

// A file's bytes read at offsets; the reader's only access to a base.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size in bytes, or -1.
  virtual std::int64_t Size() const = 0;
  // Exactly length bytes at offset into buffer; false when they are not all there.
  virtual bool ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) const = 0;
};

// Bytes held in memory as a ByteSource.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  bool ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) const override;

 private:
  std::string_view bytes_;
};

// The DOS date and time words of a local time as one stamp that orders as the time does.
std::uint32_t DosStamp(const LocalTime& time);

// The stamp of the moment days days before now (calendar arithmetic, no time zones).
std::uint32_t DosStampDaysBefore(const LocalTime& now, int days);

// The stamp of a FTS-0001 date text ("01 Jan 26  12:00:00" or "Mon  1 Jan 26 12:00"); 0 when
// it cannot be read.
std::uint32_t DosStampOfDateText(std::string_view text);

// The messages sel chooses from a Squish base given as its data and index bytes. Walks the
// index (only the records the header counts) from the newest message back and reads just the
// frames it needs; skips free frames, frames being updated and index records of messages being
// written; a frame that does not check out ends the walk as Garbled.
BaseRead DecodeSquishBase(const ByteSource& data, const ByteSource& index,
                          const BaseSelection& sel);

// DecodeSquishBase one message at a time: the index is walked first (keeping only the offsets
// chosen), then each chosen frame is read and handed to visit, oldest first, so that no more
// than one message is held. A message longer than kMaxRescanText and a frame the index names
// a second time are skipped. The result holds no messages.
BaseRead VisitSquishBase(const ByteSource& data, const ByteSource& index, const BaseSelection& sel,
                         const MessageVisitor& visit);

// The data and index file paths of the Squish base at basePath (extensions, or whole names,
// in either case as found on disk); nullopt when there is no data file.
std::optional<std::pair<std::string, std::string>> FindSquishFiles(const std::string& basePath);

// Reads the Squish base at basePath read only, holding the tosser's lock (a shared lock on
// byte 0 of the data file) while it reads; waits up to lockWaitMs for a writer to finish, then
// gives up as Locked.
BaseRead ReadSquishBase(const std::string& basePath, const BaseSelection& sel,
                        int lockWaitMs = 5000);

// ReadSquishBase through VisitSquishBase. With a cache, a base found locked before in the run
// is not waited for again.
BaseRead VisitSquishFiles(const std::string& basePath, const BaseSelection& sel, int lockWaitMs,
                          BaseReadCache* cache, const MessageVisitor& visit);

// The messages sel chooses from a *.MSG echo area directory: numbered files, newest by number,
// recent ones by the header's date text; a leading AREA: line of the text is dropped. One
// number is one message however its file is named ("1.MSG", "00001.msg"); the tosser's
// high-water mark (subject "High wadda' mark", no SEEN-BY) and symbolic links are never read
// as messages.
BaseRead ReadMsgArea(const std::string& dir, const BaseSelection& sel);

// ReadMsgArea one message at a time, oldest first; the folder is listed (and its dates read)
// once per cache.
BaseRead VisitMsgArea(const std::string& dir, const BaseSelection& sel, BaseReadCache* cache,
                      const MessageVisitor& visit);

}  // namespace tolm

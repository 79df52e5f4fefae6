// The test-side Squish base writer.
#include "support/squish_writer.h"

#include <algorithm>
#include <fstream>

namespace tolm::test {

namespace {

// Low byte first: 0xAFAE4453 becomes 53 44 AE AF. The string must already reach at + 4, since
// nothing here makes it grow.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
// Writes the whole field and keeps its last byte zero, so a 36-byte field holds at most 35
// characters. Filling the rest with zeros also wipes a longer text left by the former message of a
// reused frame.
void PutText(std::string& s, std::size_t at, std::size_t size, const std::string& text) {
  for (std::size_t i = 0; i < size; ++i)
    s[at + i] = i + 1 < size && i < text.size() ? text[i] : '\0';
}

}  // namespace

// The year counts from 1980 above bit 8, the month takes bits 5 to 8 and the day bits 0 to 4. For
// 15 January 2026 that is 46 << 9 | 1 << 5 | 15, or 0x5C2F.
std::uint16_t DosDateWord(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Lays out a 28-byte frame header, a 238-byte message header, the control text and the body,
// starting at offset at. frameLength leaves out the 28 bytes and may exceed the message length.
// The links at + 4 and + 8 are left to Data(), which knows the final order.
std::uint32_t SquishWriter::WriteFrame(std::uint32_t at, std::uint32_t frameLength,
                                       const SquishMessage& m) {
  // The zero byte counts towards the control length, so a message without kludges still has a
  // control length of 1.
  std::string control = m.control + '\0';
  std::uint32_t messageLength = static_cast<std::uint32_t>(238 + control.size() + m.text.size());
  if (frameLength == 0) frameLength = messageLength;
  // Must come before the Put calls, which write by index. A reused frame already lies inside the
  // data, so nothing grows then.
  if (data_.size() < at + 28 + frameLength) data_.resize(at + 28 + frameLength, '\0');
  Put32(data_, at, 0xAFAE4453);
  Put32(data_, at + 12, frameLength);
  Put32(data_, at + 16, messageLength);
  Put32(data_, at + 20, static_cast<std::uint32_t>(control.size()));
  // Resets the type, which Delete set to 1 if this frame is being reused.
  Put16(data_, at + 24, 0);
  std::size_t h = at + 28;
  std::uint32_t umsgid = nextUmsgid_;
  nextUmsgid_ += 3;  // UMSGIDs rise with gaps
  Put32(data_, h, 0x20000);
  PutText(data_, h + 4, 36, m.from);
  PutText(data_, h + 40, 36, m.to);
  PutText(data_, h + 76, 72, m.subject);
  for (int i = 0; i < 4; ++i) Put16(data_, h + 148 + 2 * i, m.origin[i]);
  for (int i = 0; i < 4; ++i) Put16(data_, h + 156 + 2 * i, m.dest[i]);
  Put16(data_, h + 164, m.writtenDate);
  Put16(data_, h + 166, m.writtenTime);
  Put16(data_, h + 168, m.arrivedDate);
  Put16(data_, h + 170, m.arrivedTime);
  Put32(data_, h + 214, umsgid);
  PutText(data_, h + 218, 20, m.dateText);
  // Replaces exactly as many bytes as it inserts, so the data keeps its size and later frames keep
  // their offsets.
  data_.replace(h + 238, control.size(), control);
  data_.replace(h + 238 + control.size(), m.text.size(), m.text);
  return umsgid;
}

void SquishWriter::Add(const SquishMessage& message, std::uint32_t slack) {
  std::uint32_t at = static_cast<std::uint32_t>(data_.size());
  std::uint32_t length =
      static_cast<std::uint32_t>(238 + message.control.size() + 1 + message.text.size() + slack);
  std::uint32_t umsgid = WriteFrame(at, length, message);
  live_.push_back({at, umsgid});
  // The new index record takes the place of a blank one, so adding after a deletion brings the
  // index back to its former length.
  if (blankRecords_ > 0) --blankRecords_;
}

void SquishWriter::AddReusingFree(const SquishMessage& message) {
  std::uint32_t need =
      static_cast<std::uint32_t>(238 + message.control.size() + 1 + message.text.size());
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    // First fit in order of deletion, judged by the frame length at + 12 and not by the length of
    // the message that was there.
    if (Get32(data_, *it + 12) < need) continue;
    std::uint32_t at = *it;
    free_.erase(it);
    // Passes the frame's own length back in, so a shorter message leaves spare room at the end and
    // the next frame stays where it is.
    std::uint32_t umsgid = WriteFrame(at, Get32(data_, at + 12), message);
    live_.push_back({at, umsgid});
    if (blankRecords_ > 0) --blankRecords_;
    return;
  }
  Add(message);
}

// The bytes of the message stay in the frame; only its type changes. Later messages move down by
// one, so after Delete(0) the former message 1 is number 0.
void SquishWriter::Delete(std::size_t number) {
  std::uint32_t at = live_[number].frame;
  Put16(data_, at + 24, 1);
  free_.push_back(at);
  live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(number));
  ++blankRecords_;
}

// Changes the type word alone: the message stays in the index and in the live chain, even with
// type 1.
void SquishWriter::SetFrameType(std::size_t number, std::uint16_t type) {
  Put16(data_, live_[number].frame + 24, type);
}

// Delete, SetFrameType and FrameOffset find the frame through this same field, so use them on the
// message before this call.
void SquishWriter::ClearIndexOffset(std::size_t number) { live_[number].frame = 0; }

std::uint32_t SquishWriter::FrameOffset(std::size_t number) const { return live_[number].frame; }

// Fills in the header and links on a copy, so it can be called at any point and the base can be
// changed further afterwards.
std::string SquishWriter::Data() const {
  std::string d = data_;
  // Stores the next frame at + 4 and the previous one at + 8, with 0 at both ends. For frames 256,
  // 600 and 900, the middle one gets 900 and 256.
  auto chain = [&d](const std::vector<std::uint32_t>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      Put32(d, frames[i] + 4, i + 1 < frames.size() ? frames[i + 1] : 0);
      Put32(d, frames[i] + 8, i > 0 ? frames[i - 1] : 0);
    }
  };
  // A message with a cleared offset is left out, as linking it would write into the base header at
  // offset 0. It still counts in the message count below, which follows the index.
  std::vector<std::uint32_t> liveFrames;
  for (const Live& l : live_)
    if (l.frame != 0) liveFrames.push_back(l.frame);
  chain(liveFrames);
  chain(free_);
  std::uint32_t count = static_cast<std::uint32_t>(live_.size());
  Put32(d, 0, 256);
  Put32(d, 4, count);
  Put32(d, 8, count);
  Put32(d, 20, nextUmsgid_);
  PutText(d, 24, 80, "test");
  Put32(d, 104, liveFrames.empty() ? 0 : liveFrames.front());
  Put32(d, 108, liveFrames.empty() ? 0 : liveFrames.back());
  Put32(d, 112, free_.empty() ? 0 : free_.front());
  Put32(d, 116, free_.empty() ? 0 : free_.back());
  Put32(d, 120, static_cast<std::uint32_t>(d.size()));
  Put16(d, 130, 28);
  return d;
}

std::string SquishWriter::Index() const {
  std::string index;
  for (const Live& l : live_) {
    std::string record(12, '\0');
    Put32(record, 0, l.frame);
    Put32(record, 4, l.umsgid);
    Put32(record, 8, 0x1234);
    index += record;
  }
  // A blank record has frame offset 0 and 0xFF in its other eight bytes.
  for (std::size_t i = 0; i < blankRecords_; ++i) {
    std::string record(12, '\xff');
    Put32(record, 0, 0);
    index += record;
  }
  return index;
}

// Leaves the writer unchanged, so a test can write the base, alter it and write it again under the
// same stem.
void SquishWriter::WriteFiles(const std::string& stem, bool upper) const {
  // No test_util here: the benchmarks build bases with this writer too.
  std::ofstream(stem + (upper ? ".SQD" : ".sqd"), std::ios::binary) << Data();
  std::ofstream(stem + (upper ? ".SQI" : ".sqi"), std::ios::binary) << Index();
}

}  // namespace tolm::test

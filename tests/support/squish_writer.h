// A test-side writer of Squish message bases, made from the public format and sharing no code
// with the program's reader: deletions, reuse of free frames and the index left longer by a
// deletion can be built on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolm::test {

// One message as it is to stand in a base.
struct SquishMessage {
  std::string from = "Alice";
  std::string to = "All";
  std::string subject = "Hello";
  std::uint16_t origin[4] = {2, 5020, 1, 0};  // zone, net, node, point
  std::uint16_t dest[4] = {0, 0, 0, 0};
  std::uint16_t writtenDate = 0, writtenTime = 0;  // DOS words
  std::uint16_t arrivedDate = 0, arrivedTime = 0;
  std::string dateText = "01 Jan 26  12:00:00";
  std::string control;  // 0x01-led kludges without CRs; the writer adds the zero byte
  std::string text;
};

// The DOS date word of a day.
std::uint16_t DosDateWord(int year, int month, int day);

// Builds a base in memory; messages are numbered from 0 in the order they stand in the index.
class SquishWriter {
 public:
  // Appends the message in a new frame at the end of the file, slack bytes to spare.
  void Add(const SquishMessage& message, std::uint32_t slack = 0);
  // Writes the message into the first free frame it fits in (else appends it).
  void AddReusingFree(const SquishMessage& message);
  // Deletes the message at index position number: its frame joins the free chain, the index
  // loses its record and keeps a blank one at its end.
  void Delete(std::size_t number);
  // Sets the frame type word of the message at number (1 free, 3 being updated).
  void SetFrameType(std::size_t number, std::uint16_t type);
  // Sets the index record of number to frame offset 0, as while a message is being written.
  void ClearIndexOffset(std::size_t number);
  // The frame offset of the message at number.
  std::uint32_t FrameOffset(std::size_t number) const;

  // The .sqd bytes, with the base header and the frame chains filled in.
  std::string Data() const;
  // The .sqi bytes.
  std::string Index() const;
  // Writes stem.sqd and stem.sqi (stem.SQD and stem.SQI when upper).
  void WriteFiles(const std::string& stem, bool upper = false) const;

 private:
  struct Live {
    std::uint32_t frame;
    std::uint32_t umsgid;
  };
  std::uint32_t WriteFrame(std::uint32_t at, std::uint32_t frameLength, const SquishMessage& m);

  std::string data_ = std::string(256, '\0');
  std::vector<Live> live_;
  std::vector<std::uint32_t> free_;
  std::size_t blankRecords_ = 0;
  std::uint32_t nextUmsgid_ = 1;
};

}  // namespace tolm::test

// Cost of reading the newest 100 messages (and those of the last 3 days) of a Squish base of
// 100,000, against reading just those messages' bytes at known offsets: the reader must touch
// the index and the wanted frames only. Goal: within 3 times the bare reads, and bytes read
// far below the base's size.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/coding.h"
#include "mail/squish_base.h"
#include "support/squish_writer.h"

namespace tolm {
namespace {

constexpr int kMessages = 100000;
constexpr std::uint32_t kWanted = 100;
constexpr int kRounds = 200;

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// The bare reads: the index's last kWanted records, then each frame whole, with stdio.
double BareReads(const std::string& stem, std::uint64_t& bytes) {
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    bytes = 0;
    std::FILE* index = std::fopen((stem + ".sqi").c_str(), "rb");
    std::FILE* data = std::fopen((stem + ".sqd").c_str(), "rb");
    std::vector<unsigned char> records(kWanted * 12);
    std::fseek(index, -static_cast<long>(records.size()), SEEK_END);
    bytes += std::fread(records.data(), 1, records.size(), index);
    for (std::uint32_t i = 0; i < kWanted; ++i) {
      unsigned char frame[28];
      std::fseek(data, DecodeFixed32(records.data() + i * 12), SEEK_SET);
      bytes += std::fread(frame, 1, sizeof frame, data);
      std::vector<char> message(DecodeFixed32(frame + 16));
      bytes += std::fread(message.data(), 1, message.size(), data);
    }
    std::fclose(index);
    std::fclose(data);
  }
  return Milliseconds(start) / kRounds;
}

double ReaderReads(const std::string& stem, const BaseSelection& sel, BaseRead& read) {
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) read = ReadSquishBase(stem, sel, 0);
  return Milliseconds(start) / kRounds;
}

int Run() {
  char dir[] = "/tmp/rescan_benchXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string stem = std::string(dir) + "/base";
  test::SquishWriter writer;
  for (int n = 0; n < kMessages; ++n) {
    test::SquishMessage m;
    m.subject = "Message " + std::to_string(n);
    m.control = "\x01MSGID: 2:5020/1 " + std::to_string(n);
    m.text = std::string(300, 'x') + "\rSEEN-BY: 5020/1 2 3\r\x01PATH: 5020/1\r";
    int day = n / 1000;  // a thousand messages a day, 100 days
    m.arrivedDate = test::DosDateWord(2026, 1 + day / 28 % 12, 1 + day % 28);
    writer.Add(m);
  }
  writer.WriteFiles(stem);
  const double baseSize = static_cast<double>(writer.Data().size() + writer.Index().size());

  std::uint64_t bareBytes = 0;
  double bare = BareReads(stem, bareBytes);
  BaseRead read;
  double newest = ReaderReads(stem, BaseSelection{kWanted, 0}, read);
  std::printf(
      "newest %u of %d: %.3f ms (%zu messages, %llu bytes, %.2f%% of the base); bare "
      "reads of those messages: %.3f ms (%llu bytes)\n",
      kWanted, kMessages, newest, read.messages.size(),
      static_cast<unsigned long long>(read.bytesRead), 100.0 * read.bytesRead / baseSize, bare,
      static_cast<unsigned long long>(bareBytes));
  BaseSelection days{kWanted, read.messages.empty() ? 0 : read.messages.front().arrived};
  double recent = ReaderReads(stem, days, read);
  std::printf("last day, cap %u: %.3f ms (%zu messages, %llu bytes)\n", kWanted, recent,
              read.messages.size(), static_cast<unsigned long long>(read.bytesRead));
  std::remove((stem + ".sqd").c_str());
  std::remove((stem + ".sqi").c_str());
  rmdir(dir);
  bool ok = newest <= 3 * bare + 0.5 && read.bytesRead < baseSize / 10;
  std::printf("%s\n", ok ? "goal met" : "GOAL MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace tolm

int main() { return tolm::Run(); }

// What end-to-end tests of a hub share: the hub's directory with the reads and writes they make
// in it, request messages to the robot, and the bodies the program's netmail writer makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {

// The tear line that ends every message the program writes.
inline constexpr char kTearLine[] = "--- Quorbel(OS/2) 0.42";

// The text lines of a written message: the writer's empty line after the kludges, lines, then
// the writer's empty line and tear line.
inline std::vector<std::string> BodyOf(const std::vector<std::string>& lines) {
  std::vector<std::string> body{""};
  body.insert(body.end(), lines.begin(), lines.end());
  body.push_back("");
  body.push_back(kTearLine);
  return body;
}

// A receipt's text lines: its two empty lines and its lines, framed by the writer.
inline std::vector<std::string> Receipt(const std::vector<std::string>& lines) {
  std::vector<std::string> receipt{"", ""};
  receipt.insert(receipt.end(), lines.begin(), lines.end());
  return BodyOf(receipt);
}

// The text lines of a message without its kludge lines.
inline std::vector<std::string> Body(const TestMsg& msg) {
  std::vector<std::string> lines;
  for (const std::string& line : MsgLines(msg.text)) {
    if (line.empty() || line[0] != '\x01') lines.push_back(line);
  }
  return lines;
}

// The log with the date of each request line replaced by DATE.
inline std::string Undated(const std::string& log) {
  static const std::regex kDate("Request [0-9]{2} [A-Z][a-z]{2} [0-9]{2}  [0-9:]{8} by");
  return std::regex_replace(log, kDate, "Request DATE by");
}

// The fields of a request that differ between tests; it always goes to node 1 of the
// sender's net, marked private.
struct RequestFields {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::string from;
  std::string to = "Tolm";
  std::string subject;
  std::string dateTime;
  std::string text;
};

inline TestMsg RequestMsg(const RequestFields& fields) {
  TestMsg m;
  m.fromName = fields.from;
  m.toName = fields.to;
  m.subject = fields.subject;
  m.dateTime = fields.dateTime;
  m.origNet = fields.net;
  m.origNode = fields.node;
  m.destNet = fields.net;
  m.destNode = 1;
  m.attribute = 0x0001;
  m.text = fields.text;
  return m;
}

// A hub's working directory, fresh for each test, and the files tests put and read there.
class HubDir {
 public:
  void Put(const std::string& name, const TestMsg& msg) const {
    WriteFile(dir_.File("netmail/" + name), EncodeMsg(msg));
  }
  std::string File(const std::string& name) const { return ReadFile(dir_.File(name)); }
  bool Exists(const std::string& name) const { return FileExists(dir_.File(name)); }
  // netmail/<name> decoded; a message that cannot be decoded fails the test.
  TestMsg Netmail(const std::string& name) const {
    TestMsg msg;
    EXPECT_TRUE(DecodeMsg(File("netmail/" + name), msg)) << name;
    return msg;
  }
  TestMsg Netmail(int number) const { return Netmail(std::to_string(number) + ".msg"); }
  bool Received(const std::string& name) const {
    return (Netmail(name).attribute & 0x0004) != 0;
  }
  // Every regular file under the directory with its bytes, but the lock file of the runs.
  std::map<std::string, std::string> Snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file() || entry.path().filename() == "TOLMSQ") continue;
      files[fs::relative(entry.path(), dir_.path()).string()] = ReadFile(entry.path().string());
    }
    return files;
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunTolm(dir_.path(), args); }
  // A run with the clock frozen at when ("YYYY-MM-DD hh:mm:ss").
  RunResult RunAt(const std::string& when, const std::vector<std::string>& args) const {
    return RunTolm(dir_.path(), args, FakeTimeEnv(when));
  }

 protected:
  TempDir dir_;
};

}  // namespace tolm::test

// What one run's operations share: the database, the log, the clock and the run-wide state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "config/area_database.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace tolm {

// A netmail kept back instead of written, with what its writer needs to write it later.
struct HeldNetmail {
  std::string fromName;  // empty: the robot's name
  std::string toName;
  std::string subject;
  NetAddress origin;  // the SenderAddress it would have gone out from
  NetAddress destination;
  std::string text;
  std::string reply = std::string();  // the MSGID of its REPLY kludge; empty: none
};

// While a run points at one, netmail to its destinations is kept here instead of written.
struct NetmailHold {
  std::vector<NetAddress> destinations;
  std::vector<HeldNetmail> messages;
  bool Holds(const NetAddress& address) const {
    for (const NetAddress& held : destinations) {
      if (held == address) return true;
    }
    return false;
  }
};

// A message or packet written whole, waiting to be published under the numbered name that the
// log announced: under its staging name, or as a file without a name (whose bytes the run's
// spool keeps for the journal while the run holds its mail), or, in a journal read back, only
// as bytes in the spool.
struct StagedMail {
  std::string stagedPath;  // empty for a file without a name
  std::string finalPath;
  bool packet = false;
  std::shared_ptr<platform::UnnamedFile> unnamed;
  std::int64_t spoolOffset = -1;  // where its bytes lie in the spool; -1: not spooled
  std::int64_t spoolSize = 0;
};

// The run's copy of the bytes of its held mail that has no name yet, one file written in
// order, so that a journal can name what the next run must publish if this one is killed.
struct MailSpool {
  std::string path;  // empty: no spool, held mail is staged under names
  std::shared_ptr<std::FILE> file;
  std::string pending;  // bytes not yet written to file
  std::int64_t size = 0;
  bool failed = false;  // a write failed: the held mail cannot be journalled
};

// A temporary that is still to be renamed over the file it replaces.
struct PendingRename {
  std::string from;
  std::string to;
};

// The MSGID serials handed out in a run (see mail/msgid_serial.h).
struct MsgIdSerialState {
  std::string file;              // keeps the last serial between runs; empty: none is kept
  bool started = false;          // the file was read (or found missing) in this run
  std::uint32_t last = 0;        // the last serial handed out, or read from the file
  std::uint32_t reserved = 0;    // the file says this serial; none above it is handed out
  bool handedOut = false;        // this run handed out a serial
  bool writeFailed = false;      // a write of the file failed and was logged
};

// The most refused requests that one notice to the sysop lists; the rest are counted.
constexpr size_t kMaxRefusalsListed = 200;

// A request refused in this run, as the sysop's notice names it: never its password or subject.
struct RefusedRequest {
  NetAddress sender;
  std::string senderName;  // as the header gives it
  const char* what = "";   // "unknown node", "wrong password", "locked out"
  LocalTime time;
};

// The request being answered, for the REPLY kludge of its answers (ReplyKludge).
struct ReplyTarget {
  NetAddress destination;  // the request's sender: only mail to it answers the request
  std::string msgid;       // the request's MSGID value, checked to be one plain line
};

// The rescans accepted for one node in a run: each area once, within RescanBudget.
struct RescanUse {
  std::unordered_set<std::string> tags;  // NameKey of the configured tags
  std::uint64_t messages = 0;            // the counts accepted
  std::uint64_t bytes = 0;               // what their messages come to, as measured
};

// Run-wide flags and counters; set from the command line or by the writers.
struct RunState {
  bool CheckLinks = false;      // -c
  bool SyncMainConfig = false;  // -s
  bool NetmailWritten = false;  // set when a netmail is published
  bool PacketWritten = false;   // set when a packet is published
  bool squishConfigRead = false;  // the tosser configuration was read in this run
  std::string squishFailure;      // why an Include of it failed the reading, for CHECK
  std::int32_t HighMsgNumber = 0;   // highest message number known in the netmail directory
  std::int32_t packetCounter = 0;   // last packet number tried in this run
  NetmailHold* hold = nullptr;      // set while a request's answer waits out a lockout
  std::optional<ReplyTarget> reply;  // set while a request that carried a MSGID is answered
  bool createLimitLogged = false;   // CreateLimit bit in this run and was logged
  bool nodeRequest = false;         // a node's request is carried out: mandatory areas hold
  std::vector<int> requestLinks;    // table indexes of areas a request linked, for their rules
  std::unordered_set<std::string> rulesSent;  // "address tag-key" of the rules sent this run
  // The rules sent (or held) to each node in this run (AddressOrderKey), for RulesLimit.
  struct RulesOfNode {
    std::int32_t files = 0;
    std::int64_t bytes = 0;
    bool told = false;  // the limit's line is logged
  };
  std::unordered_map<std::uint64_t, RulesOfNode> rulesOfNode;
  // The RulesPath folder as first listed in this run: NameKey of each name -> the first name.
  std::optional<std::unordered_map<std::string, std::string>> rulesFiles;
  // With holdMail, written mail waits in staged until the driver publishes or discards it;
  // without, each file is published as soon as it is written whole.
  bool holdMail = false;
  std::vector<StagedMail> staged;
  std::int32_t stageCounter = 0;  // last staging name tried in this run
  MailSpool spool;
  bool unnamedRefused = false;  // a mail directory cannot hold files without names
  MsgIdSerialState msgIds;
  // The requests carried out or refused in this run by each sender (AddressOrderKey), and of
  // them the refused ones.
  std::unordered_map<std::uint64_t, std::int32_t> requestsOfSender;
  std::unordered_map<std::uint64_t, std::int32_t> refusedOfSender;
  // Lines of the request and uplink logs that tell of mail the run still holds: appended once
  // that mail is published, dropped with it.
  struct HeldLogLine {
    std::string file;
    std::string text;
  };
  std::vector<HeldLogLine> heldLogLines;
  // Tags of the command line whose uplink request could not be sent, with that uplink.
  std::vector<std::pair<std::string, NetAddress>> unsentRequests;
  // With RefusalNotice, the refused requests of the run; beyond a bound only counted.
  std::vector<RefusedRequest> refusals;
  size_t refusalsNotListed = 0;
  // The robot's rescans accepted in this run, per node (AddressOrderKey).
  std::unordered_map<std::uint64_t, RescanUse> rescansOfNode;
  // Whether an area's message base was found, by base path, looked at once per run.
  std::unordered_map<std::string, bool> rescanBasesFound;
};

struct RunContext {
  AreaDatabase& db;
  Log& log;
  const Clock& clock;
  RunState& state;
};

}  // namespace tolm

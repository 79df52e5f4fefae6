// The guards against password guessing and replayed requests, and the state file that keeps
// what they know between runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "base/net_address.h"
#include "config/run_context.h"
#include "platform/clock.h"

namespace tolm {

// Seconds of a local time counted from 1970-01-01 00:00:00 of the same calendar.
std::int64_t LocalSeconds(const LocalTime& time);
// The local time of such a count.
LocalTime LocalTimeOf(std::int64_t seconds);

// A count of LocalSeconds as the state files write it, "YYYY-MM-DDThh:mm:ss".
std::string StateTimeText(std::int64_t seconds);
// Reads such a text; false when it is none.
bool ParseStateTime(std::string_view text, std::int64_t& seconds);

// The identity a MSGID kludge gives a message: its origin and serial words.
struct MsgId {
  std::string origin;
  std::string serial;
};

// The MSGID of the value behind "MSGID:"; none when it lacks either word or a word is longer
// than kMaxMsgIdWord, since such a kludge identifies nothing.
std::optional<MsgId> ParseMsgId(std::string_view value);
constexpr size_t kMaxMsgIdWord = 255;

// Bounds of the state file, so that the writer never writes what the reader refuses: a MSGID
// with a word longer than kMaxKeptMsgIdWord bytes is not kept (such a request is never taken
// for a replay), a sender keeps its newest kMaxAcceptedPerSender MSGIDs, and the file as a
// whole holds at most kMaxStateText bytes, the oldest MSGID and wrong-password records going
// first. The reader refuses a file above kMaxStateFile.
constexpr size_t kMaxKeptMsgIdWord = 120;
constexpr size_t kMaxAcceptedPerSender = 1000;
constexpr size_t kMaxStateText = 16 << 20;
constexpr std::int64_t kMaxStateFile = 64 << 20;

// What the guards know: per address the recent wrong passwords and a lockout, and the MSGIDs
// of accepted requests. Inactive (both limits 0), it refuses nothing and writes nothing.
class RequestGuard {
 public:
  // passwordTries: wrong passwords within 24 hours that lock an address out (0 off);
  // replayDays: days an accepted MSGID is remembered (0 off).
  RequestGuard(std::int32_t passwordTries, std::int32_t replayDays);

  // True when either guard is on.
  bool Active() const { return tries_ > 0 || replayDays_ > 0; }

  // Reads the state file; a missing file is an empty state, a file that is there but cannot
  // be read sets readError. Garbled lines are skipped with a level-0 log line.
  void Read(const std::string& path, const LocalTime& now, Log& log);
  // The reading core: the file's text under its name for the log lines.
  void Parse(std::string_view text, const std::string& name, const LocalTime& now, Log& log);

  // Rewrites the state file through a temporary and an atomic replace when the state
  // changed, leaving out what has expired; true when nothing needed writing or the write
  // succeeded, false (logged, old file kept) otherwise.
  bool Write(const std::string& path, const LocalTime& now, Log& log);
  // Write up to the last step: the temporary is written and synced, and rename is set to the
  // replace still to make (left empty when nothing needed writing).
  bool WriteTemporary(const std::string& path, const LocalTime& now, Log& log,
                      std::optional<PendingRename>& rename);
  // The file's text as Write would write it; dropped (when given) counts the records that a
  // bound left out.
  std::string Text(const LocalTime& now, size_t* dropped = nullptr) const;

  // True when requests from address are locked out at now; the request is then noted: a
  // wrong password extends the lockout, a level-1 line names the address, and the level-0
  // lockout line is logged when it was not yet logged for the address today.
  bool RefuseLocked(const NetAddress& address, bool wrongPassword, const LocalTime& now, Log& log);
  // While requests from address are locked out at now, the end of that lockout: a request with
  // the right password is still carried out, and only its answer waits until then. None when
  // not locked out. Logs the level-0 lockout line when it was not yet logged today.
  std::optional<std::int64_t> AnswerWaitsUntil(const NetAddress& address, const LocalTime& now,
                                               Log& log);
  // Counts a wrong password from address; the one that reaches the limit within 24 hours
  // starts a lockout and logs the level-0 lockout line.
  void RecordWrongPassword(const NetAddress& address, const LocalTime& now, Log& log);

  // When the request with id from sender was accepted within the last replayDays days, the
  // seconds of that acceptance; none otherwise (always none with the replay guard off).
  std::optional<std::int64_t> AcceptedAt(const NetAddress& sender, const MsgId& id,
                                         const LocalTime& now) const;
  // Remembers the accepted request with id from sender, read from the message at path.
  void RememberAccepted(const NetAddress& sender, const MsgId& id, const LocalTime& now,
                        const std::string& path);
  // Forgets the MSGIDs remembered in this run whose message is not in paths: a request that
  // stays unmarked is carried out again by the next run and must not look like a replay then.
  void KeepAcceptedOf(const std::vector<std::string>& paths);

  // The errno value when the state file was there but could not be read.
  int readError = 0;

 private:
  struct AddressState {
    std::vector<std::int64_t> wrong;  // times of wrong passwords, oldest first
    std::int64_t lockedUntil = 0;     // 0: not locked out
    std::int32_t lockCount = 0;       // wrong passwords that made and kept the lockout
    std::int64_t toldDay = -1;        // day number of the last lockout line
  };
  struct Accepted {
    NetAddress sender;
    MsgId id;
    std::int64_t time = 0;
    std::string path;  // the message of this run; empty for what the file held
  };

  bool Locked(const AddressState& state, std::int64_t now) const;
  void TellLockout(const NetAddress& address, AddressState& state, std::int64_t now, Log& log);
  const char* ParseLine(std::string_view line, std::int64_t now);
  void TellDropped(const std::string& path, size_t count, Log& log);
  std::string AcceptedKey(const NetAddress& sender, const MsgId& id) const;

  std::int32_t tries_;
  std::int32_t replayDays_;
  bool changed_ = false;
  size_t dropped_ = 0;        // MSGIDs read or accepted whose words are too long to keep
  bool toldDropped_ = false;  // the level-1 line on dropped records, once a run
  std::map<NetAddress, AddressState, AddressLess> addresses_;
  std::vector<Accepted> accepted_;
  std::unordered_map<std::string, size_t> acceptedIndex_;  // AcceptedKey -> newest position
};

}  // namespace tolm

// The guard's state reader on any text, then the state written and read again: what was
// written must keep within the file's bound and read back whole, without a skipped line, as
// the same state. The same bytes as a held answer's file: one that reads is written back to
// the same bytes.
#include "fuzz_support.h"
#include "request/held_answers.h"
#include "request/request_guard.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::QuietRun run;
  const LocalTime now{2026, 11, 24, 10, 0, 0};
  RequestGuard guard(3, 30);
  guard.Parse(fuzz::Bytes(data, size), "tolm.sta", now, run.log);
  const std::string written = guard.Text(now);
  fuzz::Check(written.size() <= kMaxStateText, "written state keeps within its bound");
  RequestGuard again(3, 30);
  // A second log: lines skipped on the way back would mean a record written unreadably.
  const std::string logPath = fuzz::ScratchPath("again.log");
  Log log{nullptr, nullptr};
  fuzz::WriteScratch("again.log", "");
  log.Open(logPath);
  again.Parse(written, "tolm.sta", now, log);
  log.Close();
  fuzz::Check(fuzz::ReadWhole(logPath).empty(), "written state reads back without a skip");
  fuzz::Check(again.Text(now) == written, "written state reads back as the same state");

  HeldAnswer held;
  if (ParseHeldAnswer(fuzz::Bytes(data, size), held)) {
    const std::string text = HeldAnswerText(held);
    HeldAnswer back;
    fuzz::Check(ParseHeldAnswer(text, back), "a written held answer reads back");
    fuzz::Check(HeldAnswerText(back) == text, "a written held answer reads back the same");
  }
  return 0;
}

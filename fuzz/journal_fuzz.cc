// The journal reader on any text: what it reads must be written back as a journal that reads
// again as the same steps.
#include "driver/run_journal.h"
#include "fuzz_support.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  RunJournal journal;
  if (!ParseJournal(fuzz::Bytes(data, size), journal)) return 0;
  const std::string text = JournalText(journal);
  RunJournal back;
  fuzz::Check(ParseJournal(text, back), "a written journal reads back");
  fuzz::Check(JournalText(back) == text, "a written journal reads back as the same steps");
  return 0;
}

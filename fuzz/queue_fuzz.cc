// The queue reader on any file, then the queue written back and read again: what was
// written must read back as the same entries.
#include "fuzz_support.h"
#include "queue/uplink_queue.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  fuzz::QuietRun run;
  UplinkQueue queue;
  ReadQueue(fuzz::WriteScratch("tolm.que", fuzz::Bytes(data, size)), queue, run.ctx);
  queue.QueueChanged = true;
  const std::string written = fuzz::ScratchPath("written.que");
  fuzz::Check(WriteQueue(written, queue, run.ctx), "queue written");
  UplinkQueue again;
  ReadQueue(written, again, run.ctx);
  fuzz::Check(again.entries.size() == queue.entries.size(), "written queue reads back whole");
  for (size_t i = 0; i < queue.entries.size(); ++i) {
    fuzz::Check(again.entries[i].tag == queue.entries[i].tag, "tags read back");
    fuzz::Check(again.entries[i].date == queue.entries[i].date, "dates read back");
  }
  return 0;
}

// Area-list files of every form on any content: looked up by tag directly and through an
// uplink's mask. The first input line names the tag asked for.
#include "fuzz_support.h"
#include "queue/uplink_queue.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  std::string_view tag = text.substr(0, text.find('\n'));
  const std::string path = fuzz::WriteScratch("areas.lst", text);
  for (char form : {'!', '#', '%'}) {
    fuzz::QuietRun run;
    UplinkQueue queue;
    AreaFileHasTag(run.ctx, queue, tag, form, path);
    AreaFileHasTag(run.ctx, queue, "COMP.OS", form, path);  // the cached reading
    run.db.uplinks.push_back(UplinkEntry{std::string(1, form) + path, NetAddress{2, 50, 5, 0}});
    FindUplink(run.ctx, queue, tag);
    MatchAreaMask(run.ctx, queue, tag, "COMP.OS");  // the tag line as a mask
  }
  return 0;
}

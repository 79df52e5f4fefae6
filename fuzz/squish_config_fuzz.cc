// The tosser configuration reader on any text over a fixed main configuration, then the
// rewrite of its area lines in both forms (line by line and regenerated).
#include <cstdio>
#include <vector>

#include "config/config_writer.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "fuzz_support.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  for (bool sorted : {false, true}) {
    fuzz::QuietRun run;
    ParseMainConfig(fuzz::kSampleMainConfig, run.db, run.log);
    run.db.settings.SortSquish = sorted;
    ParseSquishConfig(text, run.ctx);
    for (AreaEntry& area : run.db.areas) area.state |= kSquishChanged;
    std::FILE* old = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    std::FILE* out = std::tmpfile();
    std::vector<UplinkChange> changes;
    if (old != nullptr && out != nullptr) WriteSquishConfig(old, out, run.ctx, changes);
    if (old != nullptr) std::fclose(old);
    if (out != nullptr) std::fclose(out);
  }
  return 0;
}

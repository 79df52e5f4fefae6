// Description lists on any content, imported in both modes, then written into the main
// configuration; the written lines must read back with the same descriptions.
#include <cstdio>

#include "config/config_writer.h"
#include "config/main_config.h"
#include "fuzz_support.h"
#include "request/description_import.h"

using namespace tolm;

// Both import modes start from a fresh parse of the sample configuration. The import changes the
// areas in memory, WriteMainConfig merges them with the old text into a new file, and that file is
// parsed and compared with memory, not with the input list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratch("descriptions.lst", fuzz::Bytes(data, size));
  for (bool replace : {false, true}) {
    fuzz::QuietRun run;
    std::string_view sample = fuzz::kSampleMainConfig;
    ParseMainConfig(sample, run.db, run.log);
    ImportDescriptions(path, replace, run.db, run.log);
    // The cast only satisfies the signature of fmemopen: mode "rb" never writes to the constant.
    std::FILE* old = fmemopen(const_cast<char*>(sample.data()), sample.size(), "rb");
    const std::string written = fuzz::ScratchPath("written.cfg");
    std::FILE* out = std::fopen(written.c_str(), "wb");
    if (old == nullptr || out == nullptr) std::abort();
    std::vector<std::string> removed;
    fuzz::Check(WriteMainConfig(old, out, run.ctx, false, removed) == 0,
                "main configuration written");
    std::fclose(old);
    // Buffered output reaches the file at the close, so this has to come before ReadWhole.
    std::fclose(out);
    fuzz::QuietRun again;
    ParseMainConfig(fuzz::ReadWhole(written), again.db, again.log);
    fuzz::Check(again.db.areas.size() == run.db.areas.size(), "every area line read back");
    // Areas are matched by position, so the rewrite must keep their order; the size check above
    // keeps the index in range.
    for (size_t i = 0; i < run.db.areas.size(); ++i) {
      fuzz::Check(again.db.areas[i].description == run.db.areas[i].description,
                  "descriptions read back");
      fuzz::Check(again.db.areas[i].passiveLinks == run.db.areas[i].passiveLinks,
                  "links kept");
    }
  }
  return 0;
}

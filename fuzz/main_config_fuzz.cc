// The main configuration reader on any text, then the rewrite of every area line it found.
#include <cstdio>

#include "config/config_writer.h"
#include "config/main_config.h"
#include "fuzz_support.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  fuzz::QuietRun run;
  ParseMainConfig(text, run.db, run.log);
  for (AreaEntry& area : run.db.areas) area.state |= kConfigChanged;
  std::FILE* old = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  std::FILE* out = std::tmpfile();
  if (old != nullptr && out != nullptr) WriteMainConfig(old, out, run.ctx, false);
  if (old != nullptr) std::fclose(old);
  if (out != nullptr) std::fclose(out);
  return 0;
}

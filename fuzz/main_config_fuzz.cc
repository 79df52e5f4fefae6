// The main configuration reader on any text, then the rewrite of every area line it found:
// the rewritten file must read back with the same areas and the same passive links.
#include <cstdio>
#include <cstdlib>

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
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (old == nullptr || out == nullptr) std::abort();
  std::vector<std::string> removed;
  const int result = WriteMainConfig(old, out, run.ctx, false, removed);
  std::fclose(old);
  std::fclose(out);
  std::string written(buffer, length);
  std::free(buffer);
  if (result != 0) return 0;  // refused (a doubled area line): nothing is written
  fuzz::QuietRun again;
  ParseMainConfig(written, again.db, again.log);
  fuzz::Check(again.db.areas.size() == run.db.areas.size(), "every area line read back");
  for (size_t i = 0; i < run.db.areas.size(); ++i) {
    const AreaEntry& before = run.db.areas[i];
    const AreaEntry& after = again.db.areas[i];
    fuzz::Check(after.tag == before.tag, "tags read back");
    fuzz::Check(after.group == before.group, "groups read back");
    fuzz::Check(after.flags == before.flags, "flags read back");
    fuzz::Check(after.passiveLinks == before.passiveLinks, "passive links read back");
  }
  return 0;
}

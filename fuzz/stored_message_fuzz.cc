// A stored message of any bytes: header and text lines read to the end, then marked
// Received, which may change nothing but the attribute word.
#include <cstdio>

#include "fuzz_support.h"
#include "mail/mail_file.h"
#include "mail/msg_header.h"
#include "mail/stored_message.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::Bytes(data, size);
  const std::string path = fuzz::WriteScratch("1.msg", bytes);
  fuzz::QuietRun run;
  {
    FilePtr file = OpenBinary(path, "rb");
    fuzz::Check(file != nullptr, "scratch message opens");
    MsgHeader header;
    if (ReadMsgHeader(file.get(), header)) {
      std::string line;
      while (ReadTextLine(file.get(), line) == 1 && !std::feof(file.get())) {
      }
    }
  }
  int marked = MarkReceived(path, run.log);
  std::string after = fuzz::ReadWhole(path);
  fuzz::Check(after.size() == bytes.size(), "size kept");
  const size_t attribute = kMsgAttributeOffset;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (marked == 0 && (i == attribute || i == attribute + 1)) continue;
    fuzz::Check(after[i] == bytes[i], "only the attribute word changes");
  }
  if (marked == 0) {
    fuzz::Check((static_cast<unsigned char>(after[attribute]) & 0x04) != 0, "Received bit set");
  }
  return 0;
}

// A Squish base of any bytes: the input is a selection, an index and a data file; the reader
// must end every read with at most the wanted messages, each taken from inside the data file.
#include "fuzz_support.h"
#include "mail/coding.h"
#include "mail/squish_base.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // Layout: count byte, 4-byte since stamp, 2-byte index length, index bytes, data bytes.
  if (size < 7) return 0;
  BaseSelection sel;
  sel.maxCount = data[0];
  sel.since = DecodeFixed32(data + 1);
  size_t indexLength = std::min<size_t>(DecodeFixed16(data + 5), size - 7);
  std::string_view index = fuzz::Bytes(data + 7, indexLength);
  std::string_view base = fuzz::Bytes(data + 7 + indexLength, size - 7 - indexLength);
  BaseRead read = DecodeSquishBase(MemorySource(base), MemorySource(index), sel);
  fuzz::Check(read.messages.size() <= sel.maxCount, "no more than wanted");
  fuzz::Check(read.messages.size() <= indexLength / kSquishIndexRecordSize, "one per record");
  fuzz::Check(read.status == BaseStatus::Ok || read.messages.empty(), "a failed read gives none");
  for (const BaseMessage& m : read.messages) {
    fuzz::Check(m.text.size() <= base.size(), "text from inside the file");
    if (sel.since != 0) fuzz::Check(m.arrived >= sel.since, "only recent ones");
  }
  return 0;
}

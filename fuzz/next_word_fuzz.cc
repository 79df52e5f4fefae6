// Word splitting of any line: every call moves on or ends, never reads past the text, and the
// copying and the skipping form agree.
#include "base/text.h"
#include "fuzz_support.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  std::string word;
  size_t pos = 0;
  for (;;) {
    size_t next = NextWord(text, pos, word);
    fuzz::Check(next <= text.size(), "position stays inside the text");
    bool kept = false;
    fuzz::Check(SkipWord(text, pos, kept) == next && kept == !word.empty(),
                "SkipWord ends where NextWord does");
    if (word.empty()) break;
    fuzz::Check(next > pos, "a word moves the position on");
    pos = next;
  }
  std::string line(text);
  TrimTrailing(line);
  CutLineEnd(line);
  NextWord(line, line.size() + 3, word);  // a start behind the end
  fuzz::Check(word.empty(), "nothing behind the end");
  return 0;
}

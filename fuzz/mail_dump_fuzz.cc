// The dump tool on any bytes, named as a message, a packet or neither by the first byte: what
// it prints and the reason it gives hold printable ASCII and line ends only, so that no file
// can send control sequences to the sysop's terminal.
#include "fuzz_support.h"
#include "mail/mail_dump.h"

using namespace tolm;

namespace {

void CheckPrintable(const std::string& text, const char* what) {
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    fuzz::Check(c == '\n' || (byte >= 32 && byte < 127), what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"1.msg", "0000ABCD.PKT", "mail.bin", "\x1b[2J.msg"};
  const char* name = kNames[data[0] % 4];
  MailDump dump = DumpMailFile(name, fuzz::Bytes(data + 1, size - 1));
  CheckPrintable(dump.text, "the dump is printable");
  CheckPrintable(dump.error, "the reason is printable");
  return 0;
}

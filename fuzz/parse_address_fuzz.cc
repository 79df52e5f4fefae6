// Address texts of any bytes over different defaults, and the relative list form that the
// configuration files hold: what is written must read back as the same addresses.
#include "base/net_address.h"
#include "config/area_database.h"
#include "fuzz_support.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  const NetAddress main{2, 50, 1, 0};
  LinkList links;
  for (NetAddress defaults : {main, NetAddress{0, 0, 0, 0}, NetAddress{-1, 32767, -32768, 5}}) {
    NetAddress address = defaults;
    ParseAddress(text, address);
    NetAddress again = defaults;
    ParseAddress(AddressText(address), again);
    fuzz::Check(CompareAddress(address, again) == 0, "AddressText reads back");
    InsertLink(address, links);
  }
  RelativeAddressReader reader(main);
  size_t pos = 0;
  std::string word;
  while ((pos = NextWord(text, pos, word), !word.empty())) InsertLink(reader.Next(word), links);
  // The relative list of a configuration line, read back word by word.
  std::string written = AddressListText(links, main);
  RelativeAddressReader back(main);
  LinkList read;
  pos = 0;
  while ((pos = NextWord(written, pos, word), !word.empty())) InsertLink(back.Next(word), read);
  fuzz::Check(read == links, "AddressListText reads back");
  return 0;
}

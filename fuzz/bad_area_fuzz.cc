// The BadArea scan of one stored message of any bytes under three AutoCreate rules, then the
// creation of what it put on the pending list: a tag that reaches the list is fit to be an
// area, the lines written for it read back as that one new area in both files, and its
// message base lies inside the rule's base path.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/main_config.h"
#include "config/squish_config.h"
#include "fuzz_support.h"
#include "request/auto_create.h"
#include "queue/uplink_queue.h"

using namespace tolm;

namespace {

// Each input is stored as bad/1.msg and scanned against databases parsed afresh from the two
// constants, so only the scratch directory, prepared once by EnterScratch, carries over between
// inputs. A scan result of zero or less must leave the pending list empty; a positive one must
// leave exactly one entry. CheckCreated then has that entry written as configuration lines, parses
// them behind the same constants into a second database and compares the two.
const char kMain[] =
    "Address 2:50/1\n"
    "NetMail netmail\n"
    "Node 2:50/10 uppw A +F\n"
    "Node 2:50/20 pw20 A\n"
    "Node 2:50/40 pw40 A\n"
    "AutoCreate 2:50/10 A * -$ msgbase HPFS \"2:50/40\" \"LOCAL.ANN 2:50/40\"\n"
    "AutoCreate 2:50/10.1 B * -$ msgbase CRC \"\" \"\"\n"
    "AutoCreate 2:50/11 A !feeds.lst -$ msgbase FAT \"\" \"\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea LOCAL.ANN A \"Announcements\"\n";
// Both constants close with a line end because CheckCreated appends the new lines straight behind
// them. TOSSER.ONLY is absent from kMain, so the scan can also meet a tag that only the tosser's
// file names.
const char kSquish[] =
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.OS msgbase/COMP-OS -$ 10 20\n"
    "EchoArea LOCAL.ANN msgbase/LOCAL-AN -$ 10\n"
    "EchoArea TOSSER.ONLY msgbase/TOSSER-O -$\n";

void EnterScratch() {
  // The initializer of the static runs on the first call alone; later inputs find the directory
  // and its stub files in place.
  static const bool entered = [] {
    // The rules and tosser lines hold relative names such as feeds.lst and msgbase, which resolve
    // only from inside the scratch directory.
    if (chdir(fuzz::ScratchPath("").c_str()) != 0) std::abort();
    std::filesystem::create_directories("bad");
    std::filesystem::create_directories("msgbase");
    fuzz::WriteScratch("feeds.lst", "FEED.ONE\nFEED.TWO\n");
    // FEED.ONE's FAT name and its first ten numbers are taken: it gets a two-digit number.
    fuzz::WriteScratch("msgbase/FEED-ONE.sqd", "");
    // FEED-ON0 to FEED-ON9 already fill eight characters, so a two-digit number fits only behind a
    // shorter stem.
    for (int i = 0; i < 10; ++i) fuzz::WriteScratch("msgbase/FEED-ON" + std::to_string(i), "");
    return true;
  }();
  (void)entered;
}

// The text written to a memory stream by fill.
template <typename Fill>
std::string Captured(Fill fill) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) std::abort();
  fill(out);
  // The stream sets buffer and length for good only when it is closed, so the text is copied after
  // that. The buffer then belongs to the caller and has to be freed.
  std::fclose(out);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

void CheckCreated(fuzz::QuietRun& run, UplinkQueue& queue, const std::string& tag) {
  std::string newSquish;
  std::string newMain;
  CreationNotices notices;
  {
    char* squishBuffer = nullptr;
    size_t squishLength = 0;
    std::FILE* squish = open_memstream(&squishBuffer, &squishLength);
    // CreatePendingAreas fills both files in one call, so the tosser's stream is held open by hand
    // around Captured, which looks after the main one.
    newMain = Captured([&](std::FILE* main) {
      CreatePendingAreas(run.ctx, queue, squish, main, notices);
    });
    std::fclose(squish);
    newSquish.assign(squishBuffer, squishLength);
    std::free(squishBuffer);
  }
  fuzz::QuietRun again;
  ParseMainConfig(std::string(kMain) + newMain, again.db, again.log);
  ParseSquishConfig(std::string(kSquish) + newSquish, again.ctx);
  // A pending area may still end up not created; the checks below index created[0] and must not be
  // reached then.
  if (notices.created.empty()) {
    fuzz::Check(newMain.empty() && newSquish.empty(), "nothing written for an area not created");
    return;
  }
  fuzz::Check(notices.created.size() == 1 && notices.created[0].tag == tag, "the tag created");
  fuzz::Check(again.db.areas.size() == run.db.areas.size() + 1, "one new main line");
  const AreaEntry* area = again.db.FindArea(tag);
  fuzz::Check(area != nullptr && area->tag == tag, "the new line reads back with its tag");
  // Check aborts on failure, which is why the path can be dereferenced on the next line.
  fuzz::Check(area->squishPath.has_value(), "the new tosser line reads back");
  const std::string& base = *area->squishPath;
  fuzz::Check(base.rfind("msgbase/", 0) == 0, "the base lies in the rule's base path");
  // The prefix "msgbase/" is 8 characters long, so "msgbase/NEW-ECHO" leaves "NEW-ECHO".
  const std::string name = base.substr(8);
  fuzz::Check(!name.empty() && name != "." && name != ".." &&
                  name.find('/') == std::string::npos && name.find('\\') == std::string::npos,
              "the base name is one plain name");
  // Only the rule for 2:50/11 asks for FAT names; the HPFS and CRC rules are not held to this
  // length.
  if (notices.created[0].uplink == NetAddress{2, 50, 11, 0}) {
    fuzz::Check(name.size() <= 8, "a FAT name keeps to eight characters");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  EnterScratch();
  const std::string path = "bad/1.msg";
  fuzz::WriteScratch(path, fuzz::Bytes(data, size));
  fuzz::QuietRun run;
  ParseMainConfig(kMain, run.db, run.log);
  ParseSquishConfig(kSquish, run.ctx);
  UplinkQueue queue;
  // One request for NEW.ECHO is already waiting, so scan and creation also run with a queue that
  // is not empty.
  queue.Append(QueueEntry{NetAddress{2, 50, 20, 0}, NetAddress{2, 50, 10, 0}, "NEW.ECHO",
                          "05-Jan-95@14:03:07"});
  std::string tag;
  const int result = ScanBadAreaMessage(run.ctx, queue, path, &tag);
  fuzz::Check(result >= -1 && result <= 2, "a known result");
  if (result <= 0) {
    fuzz::Check(run.db.PendingArea.empty(), "nothing pending without a creation");
    return 0;
  }
  fuzz::Check(run.db.PendingArea.size() == 1 && run.db.PendingArea[0].tag == tag,
              "the tag told is the tag pending");
  fuzz::Check(CreatableTag(tag) && !AreaExists(run.db, tag), "a pending tag is a new area");
  CheckCreated(run, queue, tag);
  return 0;
}

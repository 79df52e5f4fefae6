// Scratch files and invariant checks for the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/main_config.h"

namespace tolm::fuzz {

// The helpers give a fuzzing process one directory of its own, made on the first ScratchPath call,
// and WriteScratch reuses names in it from input to input. Check ends the process by abort, so no
// code after a broken invariant runs.
const char kSampleMainConfig[] =
    "Address 2:50/1\n"
    "Address 2:50/1.7\n"
    "NetMail netmail\n"
    "Node 2:50/10 pw10 AB \"Ann Node\"\n"
    "Node 2:50/20 pw20 A +V\n"
    "Uplink 2:50/5 !uplink.lst\n"
    "Uplink 2:50/6 *\n"
    "EchoArea COMP.OS A \"Operating systems\" +U 2:50/20\n"
    "EchoArea LOCAL.CHAT B \"Chat\" 10 .3\n"
    "EchoArea \"SPACED TAG\" A \"\" 20\n";

QuietRun::QuietRun() = default;

std::string ScratchPath(std::string_view name) {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the pattern would point at the root directory.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolm-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place and needs a writable, terminated buffer.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    return std::string(buffer.data());
  }();
  return dir + "/" + std::string(name);
}

std::string WriteScratch(std::string_view name, std::string_view bytes) {
  std::string path = ScratchPath(name);
  // Truncating keeps the tail of a longer earlier input out of a shorter one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace tolm::fuzz

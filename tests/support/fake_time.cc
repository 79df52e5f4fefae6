// libfaketime found under the multiarch library directories and set up through environment.
#include "support/fake_time.h"

#include <cstdlib>
#include <filesystem>

namespace tolm::test {

namespace fs = std::filesystem;

std::string FakeTimeLibrary() {
  const char kName[] = "faketime/libfaketime.so.1";
  std::error_code ec;
  if (fs::exists(std::string("/usr/lib/") + kName, ec)) return std::string("/usr/lib/") + kName;
  // Debian puts it under the multiarch triplet, which differs from one machine to another.
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
    fs::path candidate = entry.path() / kName;
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return "";
}

std::vector<std::string> FakeTimeEnv(const std::string& when) {
  std::string library = FakeTimeLibrary();
  if (library.empty()) return {};
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = asan && *asan ? std::string(asan) + ":" : std::string();
  return {"LD_PRELOAD=" + library, "FAKETIME=" + when, "TZ=UTC",
          "ASAN_OPTIONS=" + asanOptions + "verify_asan_link_order=0"};
}

}  // namespace tolm::test

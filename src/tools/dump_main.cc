// tolm-dump: prints stored messages and echomail packets readably, one file argument after
// the other.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "mail/mail_dump.h"

namespace {

// Far above any real message or packet; keeps a stray huge file from filling memory.
constexpr std::int64_t kMaxFileSize = 64 << 20;

const char kUsage[] =
    "Usage: tolm-dump FILE...\n"
    "Prints stored netmail messages (*.MSG) and echomail packets (*.PKT) readably.\n"
    "Exit code: 0 every file dumped, 1 a file unreadable or not whole, 2 a usage error.\n";

std::string ReadErrorText(int error) {
  if (error == tolm::platform::kNotRegularFile) return "not a regular file";
  if (error == EFBIG) return "larger than any message or packet";
  return tolm::platform::ErrorText(error);
}

// Dumps one file to standard output, after an empty line when an earlier dump was printed;
// false when it could not be read or dumped whole.
bool DumpOne(const std::string& path, bool& printed) {
  std::string bytes;
  std::string shownPath = tolm::EscapeBytes(path);
  int error = tolm::platform::ReadRegularFile(path, kMaxFileSize, bytes);
  if (error != 0) {
    std::fprintf(stderr, "tolm-dump: %s: cannot read: %s\n", shownPath.c_str(),
                 ReadErrorText(error).c_str());
    return false;
  }
  tolm::MailDump dump = tolm::DumpMailFile(path, bytes);
  if (!dump.text.empty()) {
    if (printed) std::fputc('\n', stdout);
    std::fwrite(dump.text.data(), 1, dump.text.size(), stdout);
    printed = true;
  }
  if (dump.error.empty()) return true;
  std::fflush(stdout);  // the reason follows what could be shown
  std::fprintf(stderr, "tolm-dump: %s: %s\n", shownPath.c_str(), dump.error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tolm-dump: unknown option %s\n%s", tolm::EscapeBytes(arg).c_str(),
                   kUsage);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  bool allWhole = true;
  bool printed = false;
  for (const std::string& file : files) {
    if (!DumpOne(file, printed)) allWhole = false;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return allWhole ? 0 : 1;
}

// Writes a synthetic hub into a directory, for profiling or for looking at by hand.
//
//   make_hub DIR [shape options]
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "hub/hub_generator.h"

// Reads the command line into a HubShape and a directory, creates the directory, has WriteHub fill
// it and prints the shape and the sizes written. The exit status is 2 for a bad command line and 1
// when WriteHub fails.
int main(int argc, char** argv) {
  using namespace tolm::bench;
  HubShape shape;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option is taken only together with its value, which ++i then steps over. A rejected name
    // or value, a missing value or a second directory ends in the usage text.
    if (arg.rfind("--", 0) == 0 && i + 1 < argc && SetShapeOption(arg, argv[i + 1], shape)) {
      ++i;
    } else if (dir.empty() && arg.rfind("--", 0) != 0) {
      dir = arg;
    } else {
      std::fprintf(stderr, "usage: make_hub DIR [options]\n%s", kShapeOptionsHelp);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: make_hub DIR [options]\n%s", kShapeOptionsHelp);
    return 2;
  }
  // WriteHub needs the directory to exist; one that is already there is accepted.
  std::filesystem::create_directories(dir);
  HubFiles files;
  std::string error;
  if (!WriteHub(shape, dir, files, error)) {
    std::fprintf(stderr, "make_hub: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", ShapeText(shape).c_str());
  std::printf("tolm.cfg %lld bytes, Squish.cfg %lld bytes (%lld active links), lists %lld bytes, "
              "tolm.que %lld bytes, %d requests with %d command lines (%lld bytes)\n",
              static_cast<long long>(files.mainConfigBytes),
              static_cast<long long>(files.squishConfigBytes),
              static_cast<long long>(files.activeLinks), static_cast<long long>(files.listBytes),
              static_cast<long long>(files.queueBytes), files.messages, files.commandLines,
              static_cast<long long>(files.netmailBytes));
  return 0;
}

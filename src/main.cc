// Program entry: turns argv into one run of the driver.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
  // The run catches memory that runs out in it; this is for what comes before it.
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return tolm::Run(args);
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR: out of memory\n", stderr);
    return 9;
  }
}

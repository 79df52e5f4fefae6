// The run driver: one command per run, in a fixed order of steps, ending in an exit code.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace tolm {

constexpr const char* kSemaphoreName = "\\SEM32\\TOLMSQ";

// Where a run writes its console lines and takes its time from.
struct RunEnvironment {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  const Clock* clock = nullptr;  // the system clock when nullptr
};

// Carries out one run for the arguments behind the program name; returns the exit code.
int Run(const std::vector<std::string>& args, const RunEnvironment& env = RunEnvironment());

}  // namespace tolm

// What the fuzz targets share: a quiet run context, a scratch directory for readers that take
// a path, and a check that ends the run with a report when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/run_context.h"

namespace tolm::fuzz {

// The input bytes as a string view.
inline std::string_view Bytes(const std::uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A fresh database, log (console lines and echo dropped), fixed clock and run state.
struct QuietRun {
  QuietRun();
  AreaDatabase db;
  Log log{nullptr, nullptr};
  FixedClock clock{LocalTime{1995, 0, 5, 14, 3, 7}};
  RunState state;
  RunContext ctx{db, log, clock, state};
};

// The path of name in this process's scratch directory (made once, under $TMPDIR or /tmp).
std::string ScratchPath(std::string_view name);

// Writes bytes to name in the scratch directory, replacing it; the path.
std::string WriteScratch(std::string_view name, std::string_view bytes);

// The whole content of a file; empty when it cannot be read.
std::string ReadWhole(const std::string& path);

// Aborts with the message when ok is false, so that libFuzzer records the input.
void Check(bool ok, const char* what);

// A main configuration with own addresses, nodes, uplinks and a few areas, for targets that
// fuzz something else.
extern const char kSampleMainConfig[];

}  // namespace tolm::fuzz

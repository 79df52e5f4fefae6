// The answers that wait out a lockout: the holding folder beside the main configuration, one
// file per held netmail with its release time, published as ordinary netmail once it is due.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"

namespace tolm {

// The holding folder's name, beside the main configuration.
constexpr const char* kHoldingFolder = "tolm.hld";
// The largest held answer file that is read; a bigger one is left alone.
constexpr std::int64_t kMaxHeldAnswerFile = 256 << 20;

// One netmail kept back, with the times of its request and its release (local seconds).
struct HeldAnswer {
  std::int64_t held = 0;
  std::int64_t release = 0;
  HeldNetmail mail;
};

// The holding folder of a run whose main configuration is configPath.
std::string HoldingFolder(const std::string& configPath);

// The bytes of a held answer's file.
std::string HeldAnswerText(const HeldAnswer& answer);
// Reads a held answer's file; false when the bytes are not one whole.
bool ParseHeldAnswer(std::string_view text, HeldAnswer& answer);

// Writes each answer, in order, as a file of its own into folder (made when missing), each
// whole under its final name or not at all. The paths written; none and false (logged) when
// one could not be written, its predecessors then removed again.
bool StoreHeldAnswers(const std::string& folder, const std::vector<HeldAnswer>& answers,
                      std::vector<std::string>& written, Log& log);

// Writes every answer of folder whose release time has come as netmail, oldest first, and
// removes its file once the netmail is written; one that cannot be read or written stays.
// With sent given, the files are not removed but listed there, for the caller to remove once
// the netmail is published.
void ReleaseHeldAnswers(RunContext& ctx, const std::string& folder,
                        std::vector<std::string>* sent = nullptr);

}  // namespace tolm

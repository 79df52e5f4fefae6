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

// A held answer written whole under its staging name ("<stamp>-<n>.stg"), waiting to be given
// its final name ("<stamp>-<n>.hld") with the run's save.
struct StagedHeldAnswer {
  std::string staged;
  std::string final;
};

// Writes each answer, in order, as a file of its own into folder (made when missing), each
// whole under a staging name that no run releases, with a final name that no file has. The
// files staged; none and false (logged) when one could not be written, its predecessors then
// removed again.
bool StoreHeldAnswers(const std::string& folder, const std::vector<HeldAnswer>& answers,
                      std::vector<StagedHeldAnswer>& staged, Log& log);

// Gives each staged answer that is still there its final name, in order, never replacing a
// file (a name taken meanwhile moves it to the next free number); one already named (its
// staging file gone) is passed over. Failures are logged and leave the staging file.
void PublishHeldAnswers(const std::vector<StagedHeldAnswer>& staged, Log& log);

// Removes the staging and temporary files of folder that keep does not name: left by a run
// that was killed before its save, which the next run carries out and holds again.
void RemoveStrayHeldAnswers(const std::string& folder, const std::vector<StagedHeldAnswer>& keep,
                            Log& log);

// Writes every answer of folder whose release time has come as netmail, oldest first, and
// removes its file once the netmail is written; one that cannot be read or written stays.
// With sent given, the files are not removed but listed there, for the caller to remove once
// the netmail is published.
void ReleaseHeldAnswers(RunContext& ctx, const std::string& folder,
                        std::vector<std::string>* sent = nullptr);

}  // namespace tolm

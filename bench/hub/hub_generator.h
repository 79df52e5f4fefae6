// Writes a complete synthetic hub into a directory: both configuration files, uplink area
// lists, the queue, and a netmail directory of request messages that pass authentication.
// The same shape and seed always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolm::bench {

struct HubShape {
  int areas = 20000;
  int linksPerArea = 50;            // average active links of an area (Squish.cfg)
  double passthroughShare = 0.5;    // areas with flag U and the option "-0"
  int nodes = 2000;
  int uplinks = 3;                  // each with an area-list file (forms '!', '#', '%' in turn)
  int uplinkListLines = 20000;      // lines of each uplink's area list
  int requests = 1000;              // request messages, each from a different node
  int linesPerRequest = 10;         // average command lines of a request
  double unknownShare = 0.05;       // command lines naming an area the hub lacks
  double reportShare = 0.10;        // requests that also ask %LIST or %QUERY
  int queueEntries = 10000;         // lines of "tolm.que"
  std::uint64_t seed = 1;
};

// What was written, for the caller's report.
struct HubFiles {
  std::int64_t mainConfigBytes = 0;
  std::int64_t squishConfigBytes = 0;
  std::int64_t listBytes = 0;      // all uplink area lists together
  std::int64_t queueBytes = 0;
  std::int64_t netmailBytes = 0;   // all request messages together
  std::int64_t activeLinks = 0;    // links of all Squish.cfg lines
  int messages = 0;
  int commandLines = 0;
};

// The hub's files under dir (which must exist): "tolm.cfg", "Squish.cfg", "uplink<n>.lst",
// "tolm.que" and "netmail/<n>.msg". False with error set when a file cannot be written.
bool WriteHub(const HubShape& shape, const std::string& dir, HubFiles& files,
              std::string& error);

// The shape as one line of text, for reports.
std::string ShapeText(const HubShape& shape);

// Sets the shape field that a command-line option names ("--areas" and so on, see
// kShapeOptionsHelp); false when the name is no shape option or the value does not read.
bool SetShapeOption(std::string_view name, std::string_view value, HubShape& shape);

// One line per shape option, with its default.
extern const char* const kShapeOptionsHelp;

}  // namespace tolm::bench

// The log (file plus console echo by level), the plain console lines, and the two file
// operations whose failures are always worth a log line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/format.h"
#include "platform/clock.h"

namespace tolm {

// One run's log: every line to the log file while it is open, and to standard error when its
// level is at most Verbosity.
class Log {
 public:
  // Console lines go to out (standard output), echoed log lines to err (standard error).
  explicit Log(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Opens the log file for appending; false (console only) when it cannot be opened.
  bool Open(const std::string& path);
  // Closes the log file; later lines reach only the console.
  void Close();
  // True while the log file is open.
  bool IsOpen() const { return file_ != nullptr; }

  // While held, log lines collect in memory and reach the log file and standard error only at
  // Flush, Close, a console line, or when much has collected: the same bytes in the same order,
  // in a few writes instead of several per line.
  void HoldLines(bool hold);
  // Writes the held lines out.
  void Flush();

  // Writes the formatted line and a newline to the log file, and to err when level <=
  // Verbosity.
  void LogMessage(int level, const char* fmt, ...) TOLM_PRINTF(3, 4);
  // LogMessage of an already formatted line.
  void LogText(int level, std::string_view line);

  // Writes the line and a newline to the log file alone: for a line that reached the console
  // before the log file was open.
  void LogToFileOnly(std::string_view line);

  // A plain console line (no newline added) on standard output; never reaches the log file.
  void Print(const char* fmt, ...) TOLM_PRINTF(2, 3);
  // Print of an already formatted text.
  void PrintText(std::string_view text);

  // From now on every line of the log file begins with the time of clock in form (the fields
  // of StampText) and one blank; lines that begin with newlines get it behind them. The clock
  // must outlive the log. The console lines stay as they are.
  void StampLines(const Clock* clock, std::string form);
  // True while the log file's lines are stamped.
  bool Stamping() const { return stampClock_ != nullptr; }
  // The stamp and its blank for a line written now; empty while lines are not stamped.
  std::string Stamp() const;

  // The console streams: standard output for plain lines, standard error for the echo.
  std::FILE* out() const { return out_; }
  std::FILE* err() const { return err_; }

  // The console echo level: lines of a level up to it reach standard error.
  std::int32_t Verbosity = 0;

 private:
  // The line as the log file gets it: the stamp behind any leading newlines, and a newline.
  std::string FileLine(std::string_view line) const;

  std::FILE* out_;
  std::FILE* err_;
  std::FILE* file_ = nullptr;
  const Clock* stampClock_ = nullptr;
  std::string stampForm_;
  bool hold_ = false;
  std::string heldErr_;
  std::string heldFile_;
};

// The form of a log line's stamp when the configuration names none: "25 Dec 26 23:59:07".
inline constexpr const char* kDefaultStampForm = "%d %b %y %H:%M:%S";

// The time in form: %d %m %y %Y %H %M %S %b (two-digit fields, four-digit year, English month
// abbreviation) and %% are replaced; every other byte, an unknown field included, stands as
// written, a control byte as '?'. No form reaches a printf.
std::string StampText(const LocalTime& time, std::string_view form);

// Deletes a file; on failure logs "ERROR: remove '%s' %s" at level 0. 0 on success.
int RemoveFile(Log& log, const std::string& path);

// Deletes a file that need not exist (a backup before its first use): a missing file is no
// error; any other failure is logged as RemoveFile logs it. 0 or the errno value.
int RemoveIfPresent(Log& log, const std::string& path);

// Opens an existing file for reading in mode ("r" or "rb"); nullptr when it cannot be
// opened, with *error (when given) set to the errno value. Anything but a regular file is
// refused without blocking and logged as "fido: fail(open) %s" at level 0, so that a FIFO in
// a file's place is seen even where a missing file is not worth a line.
std::FILE* OpenInput(Log& log, const std::string& path, const char* mode, int* error = nullptr);

// Renames a file without ever replacing an existing target; on failure logs
// "ERROR: rename '%s to %s' %s" at level 0. 0 on success.
int RenameFile(Log& log, const std::string& from, const std::string& to);

}  // namespace tolm

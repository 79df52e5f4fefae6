// Log lines carry exactly the formatted text (no level mark); a time stamp only when asked.
#include "base/log.h"

#include <cerrno>
#include <cstdarg>

#include "platform/fs.h"

namespace tolm {

// Routes each log line to two sinks, the log file and the error stream, and console text to a
// third, the output stream. While lines are held, the two log sinks collect in separate buffers,
// which Flush empties; closing the file, ending the hold and printing console text flush first, so
// that held text keeps its place. With a stamp clock set, the file's text differs from the echoed
// text, so the file part of a line takes its own path. The file helpers at the end return the
// platform's error code and report failures through the same log.
Log::~Log() { Close(); }

bool Log::Open(const std::string& path) {
  // Held lines are flushed to the previous file before file_ changes. If opening fails, file_ is
  // null and later lines can reach only the error stream.
  Close();
  file_ = platform::OpenFile(path, "a+");
  return file_ != nullptr;
}

namespace {

// Held lines are written out once this much has collected.
constexpr size_t kHeldBytes = 64 * 1024;

// Clears the buffer even when the stream is null, so text held for an absent sink is dropped and
// does not turn up in a file opened later.
void WriteHeld(std::FILE* stream, std::string& held) {
  if (held.empty()) return;
  if (stream != nullptr) {
    std::fwrite(held.data(), 1, held.size(), stream);
    std::fflush(stream);
  }
  held.clear();
}

}  // namespace

void Log::Close() {
  Flush();
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void Log::HoldLines(bool hold) {
  // The held lines go out before direct writing resumes; otherwise newer lines would overtake
  // them.
  if (!hold) Flush();
  hold_ = hold;
}

void Log::Flush() {
  WriteHeld(err_, heldErr_);
  WriteHeld(file_, heldFile_);
}

// A null clock turns stamping off again.
void Log::StampLines(const Clock* clock, std::string form) {
  stampClock_ = clock;
  stampForm_ = std::move(form);
}

std::string Log::Stamp() const {
  if (stampClock_ == nullptr) return std::string();
  std::string stamp = StampText(stampClock_->Now(), stampForm_);
  stamp.push_back(' ');
  return stamp;
}

// With a stamp of "12:30", the line "\n\nstart" becomes "\n\n12:30 start\n".
std::string Log::FileLine(std::string_view line) const {
  std::string text;
  if (stampClock_ != nullptr) {
    // The empty lines in front that part the requests stay empty; the text gets the stamp.
    size_t newlines = line.find_first_not_of('\n');
    // A line of nothing but newlines gets its stamp after the last of them.
    if (newlines == std::string_view::npos) newlines = line.size();
    text.append(line.substr(0, newlines));
    text.append(Stamp());
    text.append(line.substr(newlines));
  } else {
    text.append(line);
  }
  text.push_back('\n');
  return text;
}

void Log::LogText(int level, std::string_view line) {
  if (stampClock_ != nullptr) {
    if (level <= Verbosity && err_ != nullptr) {
      if (hold_) {
        heldErr_.append(line);
        heldErr_.push_back('\n');
      } else {
        std::fwrite(line.data(), 1, line.size(), err_);
        std::fputc('\n', err_);
        std::fflush(err_);
      }
    }
    LogToFileOnly(line);
    // LogToFileOnly appends without checking the limit, so the combined size of both buffers is
    // checked here.
    if (hold_ && heldErr_.size() + heldFile_.size() >= kHeldBytes) Flush();
    return;
  }
  if (hold_) {
    if (level <= Verbosity && err_ != nullptr) {
      heldErr_.append(line);
      heldErr_.push_back('\n');
    }
    if (file_ != nullptr) {
      heldFile_.append(line);
      heldFile_.push_back('\n');
    }
    if (heldErr_.size() + heldFile_.size() >= kHeldBytes) Flush();
    return;
  }
  if (level <= Verbosity && err_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
  }
  if (file_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
}

void Log::LogToFileOnly(std::string_view line) {
  if (file_ == nullptr) return;
  if (stampClock_ != nullptr) {
    // The stamp is taken now, even for a held line, so it shows when the line was logged and not
    // when it was flushed.
    const std::string text = FileLine(line);
    if (hold_) {
      heldFile_.append(text);
    } else {
      std::fwrite(text.data(), 1, text.size(), file_);
      std::fflush(file_);
    }
    return;
  }
  if (hold_) {
    heldFile_.append(line);
    heldFile_.push_back('\n');
    return;
  }
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void Log::LogMessage(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string line = FormatV(fmt, args);
  va_end(args);
  LogText(level, line);
}

void Log::PrintText(std::string_view text) {
  if (out_ == nullptr) return;
  // Both streams may be one terminal: the lines held so far come first.
  Flush();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Log::Print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatV(fmt, args);
  va_end(args);
  PrintText(text);
}

std::string StampText(const LocalTime& time, std::string_view form) {
  std::string text;
  for (size_t i = 0; i < form.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(form[i]);
    if (c == '%' && i + 1 < form.size()) {
      const char field = form[i + 1];
      int value = -1;
      switch (field) {
        // Numeric fields set value and are written below as two digits; the other known fields
        // append their own text and continue the outer loop.
        case 'd':
          value = time.day;
          break;
        case 'm':
          // Months count from 0, so 11 is written as "12".
          value = time.month + 1;
          break;
        case 'y':
          // Keeps the result within 0 to 99 even for negative years: 2026 gives 26, -1 gives 99.
          value = ((time.year % 100) + 100) % 100;
          break;
        case 'H':
          value = time.hour;
          break;
        case 'M':
          value = time.minute;
          break;
        case 'S':
          value = time.second;
          break;
        case 'Y':
          text += Format("%04d", time.year);
          ++i;
          continue;
        case 'b':
          text += MonthAbbreviation(time.month);
          ++i;
          continue;
        case '%':
          text.push_back('%');
          ++i;
          continue;
        default:
          break;
      }
      // For an unknown field value is still -1, so only the '%' is copied below and the next round
      // copies the letter: "%q" stays "%q".
      if (value >= 0) {
        text += Format("%02d", value);
        ++i;
        continue;
      }
    }
    text.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  }
  return text;
}

int RemoveFile(Log& log, const std::string& path) {
  int err = platform::RemovePath(path);
  if (err != 0) {
    log.LogMessage(0, "ERROR: remove '%s' %s", path.c_str(), platform::ErrorText(err).c_str());
  }
  return err;
}

int RemoveIfPresent(Log& log, const std::string& path) {
  int err = platform::RemovePath(path);
  // A missing file is not logged, but ENOENT is still returned, so the caller can tell it from a
  // removal.
  if (err == ENOENT) return err;
  if (err != 0) {
    log.LogMessage(0, "ERROR: remove '%s' %s", path.c_str(), platform::ErrorText(err).c_str());
  }
  return err;
}

std::FILE* OpenInput(Log& log, const std::string& path, const char* mode, int* error) {
  int err = 0;
  std::FILE* file = platform::OpenRegular(path, mode, &err);
  // Other open failures are not logged here; the caller learns of them from the null result and
  // the error value.
  if (file == nullptr && err == platform::kNotRegularFile) {
    log.LogMessage(0, "fido: fail(open) %s", path.c_str());
  }
  if (error != nullptr) *error = err;
  return file;
}

int RenameFile(Log& log, const std::string& from, const std::string& to) {
  // Refusing an existing target is left to this one call; no separate check comes before it.
  int err = platform::RenameNoReplace(from, to);
  if (err != 0) {
    log.LogMessage(0, "ERROR: rename '%s to %s' %s", from.c_str(), to.c_str(),
                   platform::ErrorText(err).c_str());
  }
  return err;
}

}  // namespace tolm

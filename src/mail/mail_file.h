// New message and packet files: created exclusively, written whole or removed again.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace tolm {

// Closes a stream when its owner goes out of scope.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing regular file in binary mode ("rb" or "r+b"); nullptr when it cannot be
// opened or is no regular file (never blocking on a FIFO).
FilePtr OpenBinary(const std::string& path, const char* mode);

class MailFile {
 public:
  MailFile() = default;
  // Discards a file that was not closed.
  ~MailFile();
  MailFile(const MailFile&) = delete;
  MailFile& operator=(const MailFile&) = delete;

  // Creates path, failing when anything exists there; 0 or the errno value (EEXIST when the
  // name is taken).
  int Create(const std::string& path);
  // Makes a file without a name in dir (platform::UnnamedFile); its bytes are written whole by
  // Close, which keeps it open for TakeUnnamed. 0, platform::kNoUnnamedFiles or the errno value.
  int CreateUnnamed(const std::string& dir);
  // True from a successful Create until Close or Discard.
  bool IsOpen() const { return file_ != nullptr || (unnamed_ != nullptr && !closedUnnamed_); }
  // After a successful Close of a file made by CreateUnnamed: the file, still without a name,
  // and its bytes; nullptr for a file made by Create.
  std::shared_ptr<platform::UnnamedFile> TakeUnnamed() { return std::move(unnamed_); }
  const std::string& bytes() const { return pending_; }
  // The path given to the last successful Create.
  const std::string& path() const { return path_; }

  // Appends bytes; a failure is remembered and reported by Close.
  void Write(std::string_view bytes);
  // Appends a line and its end byte.
  void WriteLine(std::string_view line, char end);
  // Appends an array of unsigned bytes, such as an encoded header.
  template <typename Bytes>
  void WriteBytes(const Bytes& bytes) {
    Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Closes the file; when any write or the close failed, removes it and returns false.
  bool Close();
  // Closes and removes the file.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::shared_ptr<platform::UnnamedFile> unnamed_;
  bool closedUnnamed_ = false;  // Close wrote unnamed_ whole; pending_ holds its bytes
  std::string path_;
  bool failed_ = false;
  // Writes pending_ to the stream.
  void Pass();

  // What is written but not yet passed to the stream; room for a whole message part. For a
  // file without a name, all of it.
  std::string pending_;
};

}  // namespace tolm

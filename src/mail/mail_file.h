// New message and packet files: created exclusively, written whole or removed again.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tolm {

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
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // Appends bytes; a failure is remembered and reported by Close.
  void Write(std::string_view bytes);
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
  std::string path_;
  bool failed_ = false;
};

}  // namespace tolm

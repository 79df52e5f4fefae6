// A half-written message must never reach the mailer, so a failed file is removed again.
#include "mail/mail_file.h"

#include "platform/fs.h"

namespace tolm {
namespace {

constexpr size_t kMailFileBuffer = 32 * 1024;

}  // namespace

FilePtr OpenBinary(const std::string& path, const char* mode) {
  // A FIFO in a message's or text file's place must not block the run.
  return FilePtr(platform::OpenRegular(path, mode, nullptr));
}

MailFile::~MailFile() { Discard(); }

int MailFile::Create(const std::string& path) {
  Discard();
  int error = 0;
  file_ = platform::CreateExclusive(path, &error);
  if (file_ == nullptr) return error != 0 ? error : -1;
  if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<char[]>(kMailFileBuffer);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kMailFileBuffer);
  path_ = path;
  failed_ = false;
  return 0;
}

void MailFile::Write(std::string_view bytes) {
  if (file_ == nullptr || failed_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

void MailFile::WriteLine(std::string_view line, char end) {
  if (file_ == nullptr || failed_) return;
  if (!line.empty() && std::fwrite(line.data(), 1, line.size(), file_) != line.size()) {
    failed_ = true;
  } else if (std::putc(end, file_) == EOF) {
    failed_ = true;
  }
}

bool MailFile::Close() {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) platform::RemovePath(path_);
  return !failed_;
}

void MailFile::Discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  platform::RemovePath(path_);
}

}  // namespace tolm

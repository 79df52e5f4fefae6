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
  // The bytes are collected in pending_ (a message part fits, so it reaches the file in one
  // write) rather than in the stream, whose locking on every line cost more than the copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pending_.clear();
  pending_.reserve(kMailFileBuffer);
  path_ = path;
  failed_ = false;
  return 0;
}

int MailFile::CreateUnnamed(const std::string& dir) {
  Discard();
  auto file = std::make_shared<platform::UnnamedFile>();
  const int error = file->Create(dir);
  if (error != 0) return error;
  unnamed_ = std::move(file);
  closedUnnamed_ = false;
  pending_.clear();
  pending_.reserve(kMailFileBuffer);
  path_.clear();
  failed_ = false;
  return 0;
}

void MailFile::Pass() {
  if (!failed_ && !pending_.empty() &&
      std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size()) {
    failed_ = true;
  }
  pending_.clear();
}

void MailFile::Write(std::string_view bytes) {
  if (!IsOpen() || failed_ || bytes.empty()) return;
  pending_.append(bytes);
  if (file_ != nullptr && pending_.size() >= kMailFileBuffer) Pass();
}

void MailFile::WriteLine(std::string_view line, char end) {
  if (!IsOpen() || failed_) return;
  pending_.append(line);
  pending_.push_back(end);
  if (file_ != nullptr && pending_.size() >= kMailFileBuffer) Pass();
}

bool MailFile::Close() {
  if (unnamed_ != nullptr && !closedUnnamed_) {
    // Written in one piece; the bytes stay for whoever must keep a copy.
    if (unnamed_->Write(pending_) != 0) {
      unnamed_.reset();
      pending_.clear();
      return false;
    }
    closedUnnamed_ = true;
    return true;
  }
  if (file_ == nullptr) return false;
  Pass();
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) platform::RemovePath(path_);
  return !failed_;
}

void MailFile::Discard() {
  unnamed_.reset();  // gone with its last descriptor
  closedUnnamed_ = false;
  if (file_ == nullptr) return;
  pending_.clear();
  std::fclose(file_);
  file_ = nullptr;
  platform::RemovePath(path_);
}

}  // namespace tolm

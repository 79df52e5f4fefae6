#include "platform/work_file.h"

#include "platform/fs.h"

namespace tolm::platform {

std::FILE* WorkFile::Rewrite() {
  if (file_ == nullptr) {
    file_ = OpenForRewriteAndRead(path_);
    return file_;
  }
  // Switching from reading to writing takes a seek; it also clears the end-of-file flag.
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    Close();
    file_ = OpenForRewriteAndRead(path_);
  }
  return file_;
}

int WorkFile::Finish() {
  if (file_ == nullptr) return EBADF;
  const int err = std::ferror(file_) != 0 ? EIO : CutRewrite(file_);
  if (err != 0) Close();
  return err;
}

std::FILE* WorkFile::ReadFromStart() {
  if (file_ == nullptr || std::fseek(file_, 0, SEEK_SET) != 0) return nullptr;
  return file_;
}

void WorkFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace tolm::platform

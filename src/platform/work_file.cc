/*
 * Keeps one stdio stream open over repeated rewrites of a file. A use runs Rewrite, the caller's
 * writing, Finish, then ReadFromStart, with size_ carrying the last length to the next Finish.
 */
#include "platform/work_file.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace tolm::platform {

std::FILE* WorkFile::Rewrite() {
  // Switching from reading to writing takes a seek; it also clears the end-of-file flag.
  if (file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0) Close();
  if (file_ == nullptr) file_ = OpenForRewriteAndRead(path_);
  return file_;
}

int WorkFile::Finish() {
  if (file_ == nullptr) return EBADF;
  int err = std::ferror(file_) != 0 ? EIO : 0;
  if (err == 0) {
    errno = 0;
    if (std::fflush(file_) != 0) err = errno != 0 ? errno : EIO;
  }
  if (err == 0) {
    // The flush came first, so the position is the true end. With size_ 500, stopping at 300 cuts
    // the file, while stopping at 600 leaves no old bytes to cut.
    const off_t end = ftello(file_);
    if (end < 0) {
      err = errno != 0 ? errno : EIO;
    } else if ((size_ < 0 || end < size_) && ftruncate(fileno(file_), end) != 0) {
      err = errno != 0 ? errno : EIO;
    }
    if (err == 0) size_ = end;
  }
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
  size_ = -1;
}

}  // namespace tolm::platform

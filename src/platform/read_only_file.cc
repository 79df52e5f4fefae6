// Read-only files read at offsets, and their record locks.
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace tolm::platform {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

int ReadOnlyFile::Open(const std::string& path, bool followLinks) {
  // A failed reopen leaves the object closed: the earlier file and its locks are already gone.
  Close();
  // O_NONBLOCK so that a FIFO planted in a base's place cannot hold the run.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

std::int64_t ReadOnlyFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  if (fd_ < 0) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // pread may deliver less than asked: if 60 of 100 bytes arrive, the next call asks for 40 at
  // offset + 60.
  while (done < length) {
    ssize_t n = pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file; buffer may already hold the bytes read before it.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadOnlyFile::TryLockByte(std::uint64_t offset) {
  if (fd_ < 0) return false;
  struct flock lock {};
  // A read lock is the kind fcntl grants on a descriptor opened O_RDONLY.
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  return fcntl(fd_, F_SETLK, &lock) == 0;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a repeated Close, such as the destructor's, harmless: the old number may by then belong
  // to another file.
  fd_ = -1;
}

void SleepMilliseconds(int milliseconds) {
  struct timespec wait {};
  wait.tv_sec = milliseconds / 1000;
  // tv_nsec must stay below one second: 1500 gives 1 s and 500000000 ns.
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // An interrupted nanosleep stores the time left in wait, so the retry sleeps only the rest.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace tolm::platform

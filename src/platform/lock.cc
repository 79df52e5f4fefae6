// flock() on a lock file opened without following symbolic links.
#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs.h"

namespace tolm::platform {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::LockDirectory(const std::string& configPath) {
  const char* dir = std::getenv("TOLM_LOCK_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  // Not a machine-wide directory such as /run/lock, where any local user could create and
  // hold the file: only those who may change the hub's files can hold the lock here.
  return DirectoryOf(configPath);
}

std::string InstanceLock::path() const { return JoinPath(directory_, name_); }

bool InstanceLock::TryAcquire() {
  if (fd_ >= 0) return true;
  error_ = 0;
  const std::string file = path();
  // O_NOFOLLOW: in a shared directory (TOLM_LOCK_DIR may name /tmp) the name must not lead
  // anywhere else.
  // O_NONBLOCK: a FIFO under the name must not hold the open.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(file.c_str(), flags | O_CREAT, 0644);
  if (fd < 0 && errno == EACCES) {
    // Another user's lock file in a sticky directory may refuse O_CREAT (protected_regular)
    // while it can still be opened and locked as it is.
    fd = open(file.c_str(), flags);
  }
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error_ = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = kNotRegularFile;
  }
  if (error_ != 0) {
    close(fd);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock that another process holds is worth waiting for.
    if (errno != EWOULDBLOCK) error_ = errno;
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace tolm::platform

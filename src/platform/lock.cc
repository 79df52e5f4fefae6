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

std::string InstanceLock::LockDirectory() {
  const char* dir = std::getenv("TOLM_LOCK_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  if (IsDirectory("/run/lock") && access("/run/lock", W_OK) == 0) return "/run/lock";
  return "/tmp";
}

bool InstanceLock::TryAcquire() {
  if (fd_ >= 0) return true;
  std::string path = JoinPath(directory_.empty() ? LockDirectory() : directory_, name_);
  // O_NOFOLLOW: in a shared directory such as /tmp the name must not lead anywhere else.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    // Another user's lock file in a sticky directory may refuse O_CREAT (protected_regular)
    // while it can still be opened and locked as it is.
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

// flock() on a lock file opened without following symbolic links.
#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  std::string path = JoinPath(LockDirectory(), name_);
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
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

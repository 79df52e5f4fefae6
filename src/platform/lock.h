// The machine-wide single-instance guard: an advisory lock that the system releases when the
// process ends.
#pragma once

#include <string>

namespace tolm::platform {

class InstanceLock {
 public:
  // name is the lock's name (a file of that name in the lock directory).
  explicit InstanceLock(std::string name) : name_(std::move(name)) {}
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // One attempt to take the lock without waiting; true when it is held now.
  bool TryAcquire();
  // Gives the lock up.
  void Release();

  // The directory of lock files: $TOLM_LOCK_DIR when set, else /run/lock, else /tmp.
  static std::string LockDirectory();

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace tolm::platform

// The machine-wide single-instance guard: an advisory lock that the system releases when the
// process ends.
#pragma once

#include <string>
#include <utility>

namespace tolm::platform {

// A machine-wide lock held by at most one process; released on Release(), destruction or the
// end of the process.
class InstanceLock {
 public:
  // name is the lock's name: a file of that name in LockDirectory().
  explicit InstanceLock(std::string name) : name_(std::move(name)) {}
  // The same lock file in the given directory in place of LockDirectory().
  InstanceLock(std::string name, std::string directory)
      : name_(std::move(name)), directory_(std::move(directory)) {}
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // One attempt to take the lock without waiting; true when it is held now. False either
  // because another process holds it (error() is 0) or because the lock file cannot be used
  // at all (error() names why: a missing directory, a symbolic link planted under its name,
  // a FIFO or a directory in its place).
  bool TryAcquire();
  // The errno value of the last failed attempt that was not a lock held by another; else 0.
  int error() const { return error_; }
  // The path of the lock file.
  std::string path() const;
  // Gives the lock up; the lock file stays for the next run.
  void Release();
  bool IsHeld() const { return fd_ >= 0; }

  // The directory of lock files: $TOLM_LOCK_DIR when set, else /run/lock, else /tmp.
  static std::string LockDirectory();

 private:
  std::string name_;
  std::string directory_;  // empty: LockDirectory()
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace tolm::platform

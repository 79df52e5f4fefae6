// The single-instance guard: an advisory lock on a file beside the main configuration, which the
// system releases when the process ends.
#pragma once

#include <string>
#include <utility>

namespace tolm::platform {

// A lock held by at most one process; released on Release(), destruction or the end of the
// process.
class InstanceLock {
 public:
  // The lock file name in directory.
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

  // The directory of the lock of a run whose main configuration is configPath:
  // $TOLM_LOCK_DIR when set and not empty, else the directory of configPath.
  static std::string LockDirectory(const std::string& configPath);

 private:
  std::string name_;
  std::string directory_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace tolm::platform

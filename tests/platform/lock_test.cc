// The single-instance guard against a real second process.
#include "platform/lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "support/test_util.h"

namespace tolm::platform {
namespace {

using test::FileExists;
using test::TempDir;

// A child process that takes the lock, reports, and holds it until told to end or killed.
class LockHolder {
 public:
  LockHolder(const std::string& name, const std::string& dir) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      InstanceLock lock(name, dir);
      char held = lock.TryAcquire() ? 'y' : 'n';
      if (write(up[1], &held, 1) != 1) _exit(2);
      char ignored;
      if (read(down[0], &ignored, 1) < 0) _exit(2);  // EOF when the parent lets go
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    release_ = down[1];
    char held = 'n';
    if (read(up[0], &held, 1) == 1) held_ = held == 'y';
    close(up[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) Kill();
  }
  bool held() const { return held_; }
  // Lets the child end normally and waits for it.
  void End() {
    close(release_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Kills the child without letting it clean up.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(release_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(InstanceLockTest, HeldByAnotherProcessUntilItEnds) {
  TempDir dir;
  LockHolder holder("TOLMSQ", dir.path());
  ASSERT_TRUE(holder.held());
  InstanceLock lock("TOLMSQ", dir.path());
  EXPECT_FALSE(lock.TryAcquire());
  EXPECT_FALSE(lock.TryAcquire());
  EXPECT_FALSE(lock.IsHeld());
  holder.End();
  EXPECT_TRUE(lock.TryAcquire());
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_TRUE(lock.TryAcquire());  // taking a held lock again is harmless
  // Now the other side cannot have it.
  LockHolder second("TOLMSQ", dir.path());
  EXPECT_FALSE(second.held());
  second.End();
  lock.Release();
  EXPECT_FALSE(lock.IsHeld());
  LockHolder third("TOLMSQ", dir.path());
  EXPECT_TRUE(third.held());
}

TEST(InstanceLockTest, ReleasedWhenTheHolderIsKilled) {
  TempDir dir;
  LockHolder holder("TOLMSQ", dir.path());
  ASSERT_TRUE(holder.held());
  InstanceLock lock("TOLMSQ", dir.path());
  EXPECT_FALSE(lock.TryAcquire());
  holder.Kill();
  EXPECT_TRUE(lock.TryAcquire());
}

TEST(InstanceLockTest, OtherNamesAndDirectoriesAreOtherLocks) {
  TempDir dir, other;
  LockHolder holder("TOLMSQ", dir.path());
  ASSERT_TRUE(holder.held());
  InstanceLock elsewhere("TOLMSQ", other.path());
  EXPECT_TRUE(elsewhere.TryAcquire());
  InstanceLock otherName("OTHER", dir.path());
  EXPECT_TRUE(otherName.TryAcquire());
}

TEST(InstanceLockTest, SymbolicLinkIsNeverFollowed) {
  TempDir dir;
  std::string target = dir.File("target");
  ASSERT_EQ(symlink(target.c_str(), dir.File("TOLMSQ").c_str()), 0);
  InstanceLock lock("TOLMSQ", dir.path());
  EXPECT_FALSE(lock.TryAcquire());
  EXPECT_EQ(lock.error(), ELOOP);  // no holder to wait for
  EXPECT_FALSE(FileExists(target));
}

// Waiting is for a lock that another process holds; every other failure is told apart.
TEST(InstanceLockTest, UnusableLockFilesNameTheirError) {
  test::HangGuard guard(20);
  TempDir dir;
  ASSERT_TRUE(test::MakeFifo(dir.File("fifo")));
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string directory;
    int error;
  };
  const Case cases[] = {{"fifo", dir.path(), kNotRegularFile},
                        {"folder", dir.path(), EISDIR},
                        {"TOLMSQ", dir.File("missing"), ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceLock lock(c.name, c.directory);
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_EQ(lock.error(), c.error);
    EXPECT_EQ(lock.path(), c.directory + "/" + c.name);
  }
  LockHolder holder("TOLMSQ", dir.path());
  ASSERT_TRUE(holder.held());
  InstanceLock busy("TOLMSQ", dir.path());
  EXPECT_FALSE(busy.TryAcquire());
  EXPECT_EQ(busy.error(), 0);
}

// Beside the main configuration, where only those who may change the hub's files can hold it;
// TOLM_LOCK_DIR, when set and not empty, names another directory.
TEST(InstanceLockTest, LockDirectoryIsTheConfigurationsUnlessTheEnvironmentNamesOne) {
  const char* saved = std::getenv("TOLM_LOCK_DIR");
  std::string keep = saved != nullptr ? saved : "";
  unsetenv("TOLM_LOCK_DIR");
  struct Case {
    const char* configPath;
    const char* directory;
  };
  const Case cases[] = {{"tolm.cfg", "."},
                        {"", "."},
                        {"/etc/fido/tolm.cfg", "/etc/fido"},
                        {"hub/cfg/tolm.cfg", "hub/cfg"},
                        {"/tolm.cfg", "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configPath);
    EXPECT_EQ(InstanceLock::LockDirectory(c.configPath), c.directory);
  }
  setenv("TOLM_LOCK_DIR", "", 1);
  EXPECT_EQ(InstanceLock::LockDirectory("/etc/fido/tolm.cfg"), "/etc/fido");
  TempDir dir;
  setenv("TOLM_LOCK_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(InstanceLock::LockDirectory("/etc/fido/tolm.cfg"), dir.path());
  if (saved != nullptr) {
    setenv("TOLM_LOCK_DIR", keep.c_str(), 1);
  } else {
    unsetenv("TOLM_LOCK_DIR");
  }
}

}  // namespace
}  // namespace tolm::platform

// POSIX implementation of the file-system layer.
#include "platform/fs.h"
#include "platform/dry_run.h"
#include "platform/fs_raw.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace tolm::platform {
int RawCopyFileExclusive(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  mode_t mode = (fstat(in, &st) == 0) ? (st.st_mode & 07777) : 0644;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    int err = errno;
    close(in);
    return err;
  }
  char buffer[65536];
  int err = 0;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err != 0) break;
  }
  if (err == 0 && fsync(out) != 0) err = errno;
  if (close(out) != 0 && err == 0) err = errno;
  close(in);
  if (err != 0) unlink(to.c_str());
  return err;
}

namespace {

// The refusal of what an open descriptor names, or 0: for readers, anything but a regular file.
int RegularOnly(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

// For writers: only a FIFO or socket, which would make the run wait for its other end.
int NoPipes(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) ? kNotRegularFile : 0; }

// The stream of a descriptor opened with O_NONBLOCK, blocking again, unless refusal refuses
// what it names; nullptr with *error set (and the descriptor closed) otherwise.
std::FILE* BlockingStream(int fd, const char* mode, int (*refusal)(mode_t), int* error) {
  struct stat st {};
  int err = fstat(fd, &st) != 0 ? errno : refusal(st.st_mode);
  // O_NONBLOCK changes nothing for a regular file; only a device must block again.
  if (err == 0 && !S_ISREG(st.st_mode)) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) err = errno;
  }
  std::FILE* file = err == 0 ? fdopen(fd, mode) : nullptr;
  if (file == nullptr) {
    if (err == 0) err = errno;
    close(fd);
    if (error) *error = err;
  }
  return file;
}

}  // namespace

bool RawPathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
  // Creating a file takes write and search permission on the directory.
  return IsDirectory(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool IsListableDirectory(const std::string& path) {
  return IsDirectory(path) && access(path.c_str(), R_OK | X_OK) == 0;
}

bool IsReadableFile(const std::string& path) {
  if (DryRunOverlay* overlay = ActiveDryRun()) {
    std::optional<std::string> source = overlay->ReadablePath(path);
    if (!source) return false;
    struct stat st {};
    return stat(source->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::optional<std::string> CurrentDirectory() {
  std::string path(4096, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

int RawRemovePath(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

int RawRenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) {
    return 0;
  }
  // ENOSYS: an old kernel; EINVAL: a file system that cannot refuse a replacement itself.
  if (errno != ENOSYS && errno != EINVAL) return errno;
#endif
  return RawRenameNoReplaceByLink(from, to);
}

int RawRenameNoReplaceByLink(const std::string& from, const std::string& to) {
  // link() fails on an existing target, which is the whole point.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    int err = errno;
    unlink(to.c_str());  // not renamed: leave only the old name
    return err;
  }
  return 0;
}

int RawReplaceAtomic(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RawLinkOrCopy(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) return 0;
  int err = errno;
  if (err == EEXIST || err == ENOENT) return err;
  return RawCopyFileExclusive(from, to);
}

std::FILE* RawCreateExclusive(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    if (error) *error = errno;
    close(fd);
    unlink(path.c_str());
  }
  return file;
}

std::FILE* RawOpenRegular(const std::string& path, const char* mode, int* error) {
  auto fail = [error](int err) -> std::FILE* {
    if (error) *error = err;
    return nullptr;
  };
  const std::string_view m(mode);
  const bool update = m.find('+') != std::string_view::npos;
  // Looked at before opening, so that no device is ever opened; checked again on the open
  // descriptor, since the name may be swapped in between. O_NONBLOCK keeps the open of a FIFO
  // from waiting for a writer.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  int fd = open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  return BlockingStream(fd, mode, RegularOnly, error);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string ReplacementTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // dangling: there is nothing to replace through it
  std::string target(resolved);
  std::free(resolved);
  return target;
}

std::uint64_t FileIdentity(std::FILE* file) {
  struct stat st {};
  const int fd = fileno(file);
  if (fd < 0 || fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_dev) << 40 ^ static_cast<std::uint64_t>(st.st_ino);
}

int RawCopyPermissions(const std::string& from, std::FILE* to) {
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return errno;
  return fchmod(fileno(to), st.st_mode & 07777) == 0 ? 0 : errno;
}

int FlushAndSync(std::FILE* file) {
  errno = 0;
  if (std::fflush(file) != 0) return errno != 0 ? errno : EIO;
  if (fsync(fileno(file)) != 0) return errno;
  return 0;
}

std::FILE* RawCreateReplacement(const std::string& path, const std::string& model, int* error) {
  unlink(path.c_str());  // left by an interrupted run
  std::FILE* file = RawCreateExclusive(path, error);
  if (file != nullptr) RawCopyPermissions(model, file);  // a missing model leaves the default
  return file;
}

int WriteAll(std::FILE* file, std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return errno ? errno : EIO;
  return 0;
}

int FinishFile(std::FILE* file) {
  int err = std::ferror(file) ? EIO : 0;
  if (err == 0) err = FlushAndSync(file);
  errno = 0;
  if (std::fclose(file) != 0 && err == 0) err = errno ? errno : EIO;
  return err;
}

namespace {

std::FILE* OpenForRewriteWith(const std::string& path, int access, const char* mode) {
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->OpenForRewrite(path);
  int fd = open(path.c_str(), access | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return file;
}

}  // namespace

std::FILE* OpenForRewrite(const std::string& path) {
  return OpenForRewriteWith(path, O_WRONLY, "w");
}

std::FILE* OpenForRewriteAndRead(const std::string& path) {
  return OpenForRewriteWith(path, O_RDWR, "r+");
}

int CutRewrite(std::FILE* file) {
  errno = 0;
  int err = std::fflush(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (err == 0) {
    off_t end = ftello(file);
    if (end < 0 || ftruncate(fileno(file), end) != 0) err = errno != 0 ? errno : EIO;
  }
  return err;
}

int FinishRewrite(std::FILE* file) {
  int err = CutRewrite(file);
  errno = 0;
  if (std::fclose(file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  return err;
}

std::int64_t FileSize(std::FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool HasExtension(std::string_view name, std::string_view extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != extension.size()) return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(name[dot + 1 + i]);
    unsigned char b = static_cast<unsigned char>(extension[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::vector<std::string> RawListFiles(const std::string& dir, std::string_view extension) {
  std::vector<std::string> names;
  if (dir.empty()) return names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* entry = readdir(d)) {
    std::string_view name(entry->d_name);
    if (!HasExtension(name, extension)) continue;
    // The entry's type, where the file system gives it, saves a lookup per file in a
    // directory of thousands; only a link (followed) or an unknown type is looked at.
    if (entry->d_type != DT_REG) {
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      struct stat st {};
      if (stat(JoinPath(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names.emplace_back(name);
  }
  closedir(d);
  return names;
}

std::vector<std::string> RawListEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (dir.empty()) return names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* entry = readdir(d)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(d);
  return names;
}

std::string ErrorText(int error) { return std::strerror(error); }

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int RawReadRegularFile(const std::string& path, std::int64_t maxSize, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = kNotRegularFile;
  } else if (st.st_size > maxSize) {
    err = EFBIG;
  }
  char buffer[65536];
  while (err == 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else if (n == 0) {
      break;
    } else if (static_cast<std::int64_t>(bytes.size()) + n > maxSize) {
      err = EFBIG;  // grew while being read
    } else {
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (err != 0) bytes.clear();
  return err;
}

std::FILE* RawOpenFile(const std::string& path, const char* mode) {
  const std::string_view m(mode);
  const bool update = m.find('+') != std::string_view::npos;
  int flags = update ? O_RDWR : O_WRONLY;
  if (m.empty() || m[0] == 'r') {
    flags = update ? O_RDWR : O_RDONLY;
  } else if (m[0] == 'w') {
    flags |= O_CREAT | O_TRUNC;
  } else if (m[0] == 'a') {
    flags |= O_CREAT | O_APPEND;
  }
  if (m.find('x') != std::string_view::npos) flags |= O_CREAT | O_EXCL;
  // O_NONBLOCK keeps a FIFO at the path from stopping the run, waiting for its other end.
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  int err = 0;
  std::FILE* file = BlockingStream(fd, mode, NoPipes, &err);
  if (file == nullptr) errno = err;
  return file;
}

// The public operations: straight to the system, or through the dry run's overlay.

namespace {

// The fault hook of the kill tests, read once. Process-wide like the overlay: threading a test
// hook through every file operation would change every signature for nothing in production.
struct FaultHook {
  std::string suffix;  // empty: inert
  long nth = 1;
  long seen = 0;
};

FaultHook& Hook() {
  static FaultHook hook = [] {
    FaultHook h;
    const char* value = std::getenv("TOLM_KILL_BEFORE");
    if (value == nullptr || *value == '\0') return h;
    std::string text(value);
    size_t hash = text.rfind('#');
    if (hash != std::string::npos) {
      h.nth = std::strtol(text.c_str() + hash + 1, nullptr, 10);
      text.resize(hash);
    }
    h.suffix = text;
    return h;
  }();
  return hook;
}

// With TOLM_TRACE_FS=FILE every rename, link, removal, creation, opening for change and sync is
// appended to FILE as "<operation> <path>", one a line: the order tests' record of a run.
void TracePoint(const char* operation, const std::string& path) {
  static const char* const trace = [] {
    const char* value = std::getenv("TOLM_TRACE_FS");
    return value != nullptr && *value != '\0' ? value : nullptr;
  }();
  if (trace == nullptr) return;
  const int fd = open(trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = std::string(operation) + " " + path + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

// With TOLM_KILL_BEFORE=SUFFIX[#N] the process kills itself before the Nth (default first)
// rename, link, removal, creation or opening for change of a path that ends in SUFFIX; a kill test's
// way to stop a run at one exact moment. Inert without the variable.
void FaultPoint(const std::string& path, const char* operation) {
  TracePoint(operation, path);
  FaultHook& hook = Hook();
  if (hook.suffix.empty() || path.size() < hook.suffix.size() ||
      path.compare(path.size() - hook.suffix.size(), hook.suffix.size(), hook.suffix) != 0) {
    return;
  }
  if (++hook.seen == hook.nth) kill(getpid(), SIGKILL);
}

}  // namespace

bool PathExists(const std::string& path) {
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->Exists(path);
  return RawPathExists(path);
}

int MakeDirectory(const std::string& path, unsigned mode) {
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->MakeDirectory(path);
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return 0;
  int error = errno;
  return error == EEXIST && IsDirectory(path) ? 0 : error;
}

namespace {

// Opens dir for a sync, runs sync on its descriptor and closes it; 0 or the errno value.
int SyncThrough(const std::string& dir, int (*sync)(int)) {
  if (ActiveDryRun() != nullptr) return 0;
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = sync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

}  // namespace

int SyncFileSystem(const std::string& dir) {
  TracePoint("syncfs", dir);
  return SyncThrough(dir, syncfs);
}

int SyncDirectory(const std::string& dir) {
  TracePoint("syncdir", dir);
  return SyncThrough(dir, fsync);
}

int RemovePath(const std::string& path) {
  FaultPoint(path, "remove");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->Remove(path);
  return RawRemovePath(path);
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  FaultPoint(to, "rename");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->Rename(from, to, false);
  return RawRenameNoReplace(from, to);
}

int RenameNoReplaceByLink(const std::string& from, const std::string& to) {
  FaultPoint(to, "rename");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->Rename(from, to, false);
  return RawRenameNoReplaceByLink(from, to);
}

int ReplaceAtomic(const std::string& from, const std::string& to) {
  FaultPoint(to, "replace");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->Rename(from, to, true);
  return RawReplaceAtomic(from, to);
}

int LinkOrCopy(const std::string& from, const std::string& to) {
  FaultPoint(to, "link");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->Copy(from, to);
  return RawLinkOrCopy(from, to);
}

std::FILE* CreateExclusive(const std::string& path, int* error) {
  FaultPoint(path, "create");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->CreateExclusive(path, error);
  return RawCreateExclusive(path, error);
}

UnnamedFile::~UnnamedFile() {
  if (fd_ >= 0) close(fd_);
}

int UnnamedFile::Create(const std::string& dir) {
#if defined(O_TMPFILE)
  // A dry run keeps every file it makes in its overlay, which knows files by name only.
  if (ActiveDryRun() != nullptr) return kNoUnnamedFiles;
  if (fd_ >= 0) close(fd_);
  fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd_ >= 0) return 0;
  const int error = errno;
  // EISDIR and EOPNOTSUPP: a kernel or file system without such files.
  return error == EISDIR || error == EOPNOTSUPP || error == EINVAL ? kNoUnnamedFiles : error;
#else
  (void)dir;
  return kNoUnnamedFiles;
#endif
}

int UnnamedFile::Write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int UnnamedFile::Link(const std::string& path) {
  FaultPoint(path, "link");
  if (fd_ < 0) return EBADF;
  // Where the kernel does not let the file's owner name it by its descriptor, the process's
  // descriptor link in /proc does; which of the two works is learnt once.
  static bool byDescriptor = true;
  if (byDescriptor) {
    if (linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
    // ENOENT also stands for a missing folder: only the /proc form tells the two apart.
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    byDescriptor = false;
    return 0;
  }
  const int error = errno;
  if (error == ENOENT && !RawPathExists("/proc/self/fd")) return kNoUnnamedFiles;
  if (error != ENOENT) byDescriptor = false;
  return error;
}

int UnnamedFile::ReadAll(std::string& bytes) const {
  bytes.clear();
  if (fd_ < 0) return EBADF;
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd_, buffer, sizeof buffer, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

size_t OpenFileLimit() {
  static const size_t limit = [] {
    struct rlimit r {};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return size_t{256};
    if (r.rlim_cur < r.rlim_max) {
      struct rlimit raised = r;
      raised.rlim_cur = r.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    return r.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(r.rlim_cur);
  }();
  return limit;
}

std::FILE* OpenRegular(const std::string& path, const char* mode, int* error) {
  if (std::string_view(mode).find('+') != std::string_view::npos) FaultPoint(path, "open");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->OpenRegular(path, mode, error);
  return RawOpenRegular(path, mode, error);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  FaultPoint(path, "open");
  if (DryRunOverlay* overlay = ActiveDryRun()) return overlay->OpenFile(path, mode);
  return RawOpenFile(path, mode);
}

int CopyPermissions(const std::string& from, std::FILE* to) {
  if (DryRunOverlay* overlay = ActiveDryRun()) {
    std::optional<std::string> source = overlay->ReadablePath(from);
    return source ? RawCopyPermissions(*source, to) : ENOENT;
  }
  return RawCopyPermissions(from, to);
}

std::FILE* CreateReplacement(const std::string& path, const std::string& model, int* error) {
  FaultPoint(path, "create");
  if (DryRunOverlay* overlay = ActiveDryRun()) {
    overlay->Remove(path);
    return overlay->CreateExclusive(path, error);
  }
  return RawCreateReplacement(path, model, error);
}

int WriteReplacement(const std::string& path, const std::string& model, std::string_view text,
                     bool* created) {
  int error = 0;
  std::FILE* file = CreateReplacement(path, model, &error);
  *created = file != nullptr;
  if (file == nullptr) return error != 0 ? error : EIO;
  error = WriteAll(file, text);
  const int finished = FinishFile(file);
  if (error == 0) error = finished;
  if (error != 0) RemovePath(path);
  return error;
}

std::vector<std::string> ListFiles(const std::string& dir, std::string_view extension) {
  std::vector<std::string> names = RawListFiles(dir, extension);
  if (DryRunOverlay* overlay = ActiveDryRun()) overlay->AdjustListing(dir, extension, names);
  return names;
}

std::vector<std::string> ListEntries(const std::string& dir) {
  std::vector<std::string> names = RawListEntries(dir);
  if (DryRunOverlay* overlay = ActiveDryRun()) overlay->AdjustListing(dir, "", names);
  return names;
}

std::int64_t PathSize(const std::string& path) {
  std::string source = path;
  if (DryRunOverlay* overlay = ActiveDryRun()) {
    std::optional<std::string> readable = overlay->ReadablePath(path);
    if (!readable) return -1;
    source = *readable;
  }
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int ReadRegularFile(const std::string& path, std::int64_t maxSize, std::string& bytes) {
  if (DryRunOverlay* overlay = ActiveDryRun()) {
    std::optional<std::string> source = overlay->ReadablePath(path);
    if (!source) {
      bytes.clear();
      return ENOENT;
    }
    return RawReadRegularFile(*source, maxSize, bytes);
  }
  return RawReadRegularFile(path, maxSize, bytes);
}

}  // namespace tolm::platform

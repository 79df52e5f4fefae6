// File-system access: the only place that makes file system calls. Renames, links, removals
// and files created or opened for change pass the kill tests' fault hook first
// (TOLM_KILL_BEFORE, see fs.cc).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::platform {

// True when a file, directory or other entry exists at path (symbolic links followed).
bool PathExists(const std::string& path);

// True when path is a directory.
bool IsDirectory(const std::string& path);

// True when path is a directory in which this process may create files.
bool IsWritableDirectory(const std::string& path);

// True when path is a directory whose entries this process may list.
bool IsListableDirectory(const std::string& path);

// True when path is a regular file that this process may read.
bool IsReadableFile(const std::string& path);

// Writes everything of the file system that holds dir to the disk (syncfs): file data, files
// without names among it; 0 or the errno value. A dry run writes nothing and returns 0.
int SyncFileSystem(const std::string& dir);

// Writes the entries of dir (the names made, renamed and removed in it) to the disk; 0 or the
// errno value. A dry run returns 0.
int SyncDirectory(const std::string& dir);

// True when path itself is a symbolic link (not followed).
bool IsSymbolicLink(const std::string& path);

// The absolute path of the current directory; nullopt when it cannot be found out.
std::optional<std::string> CurrentDirectory();

// Creates the directory path with the given permission bits; 0 when it was made or already is
// a directory, else the errno value. A dry run only notes it, so that files can be made in it.
int MakeDirectory(const std::string& path, unsigned mode);

// Deletes a file; 0 or the errno value.
int RemovePath(const std::string& path);

// Renames from to to, failing with EEXIST when to exists; 0 or the errno value.
int RenameNoReplace(const std::string& from, const std::string& to);

// The link-and-unlink form of RenameNoReplace, used where the kernel or file system cannot
// refuse a replacement in the rename itself; on failure the old name alone remains.
int RenameNoReplaceByLink(const std::string& from, const std::string& to);

// Renames from over to in one atomic step, replacing to; 0 or the errno value.
int ReplaceAtomic(const std::string& from, const std::string& to);

// Makes to a hard link of from, or a byte copy where no link can be made; fails when to
// exists. 0 or the errno value.
int LinkOrCopy(const std::string& from, const std::string& to);

// The errno value OpenRegular gives for a FIFO, a device or a socket where a file should be.
constexpr int kNotRegularFile = EINVAL;

// Opens an existing regular file as a stream in mode ("r", "rb" or "r+b"), never blocking on
// what stands at path (symbolic links followed): a directory is refused with EISDIR, anything
// else that is no regular file with kNotRegularFile. nullptr on failure with *error set.
std::FILE* OpenRegular(const std::string& path, const char* mode, int* error);

// Opens a file as std::fopen does (any mode), but refuses a FIFO or socket (kNotRegularFile)
// instead of waiting for its other end; nullptr on failure with errno set. Every stream the
// program writes or appends to is opened here, so that a dry run can keep it off the disk.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The path whose file a replacement of path must replace: the final target when path is a
// symbolic link (a chain resolved), else path itself.
std::string ReplacementTarget(const std::string& path);

// The device and inode of an open file as one value, so that two names of one file compare
// equal; 0 when the stream has no descriptor to ask.
std::uint64_t FileIdentity(std::FILE* file);

// Creates a new file for writing, failing when anything exists at path (O_EXCL). Binary.
// nullptr on failure with *error set to the errno value.
std::FILE* CreateExclusive(const std::string& path, int* error);

// A file made in a directory without a name, written whole and then given its name in one step
// that fails when the name is taken: no reader ever sees it half written, and a process killed
// before the naming leaves nothing behind. The file vanishes when closed unnamed.
class UnnamedFile {
 public:
  UnnamedFile() = default;
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // Makes the file in dir (mode 0644 through the umask); 0, kNoUnnamedFiles where the system,
  // the file system or a dry run cannot make one, or the errno value.
  int Create(const std::string& dir);
  // Appends all of bytes; 0 or the errno value.
  int Write(std::string_view bytes);
  // Gives the file the name path, failing with EEXIST when it is taken; 0 or the errno value
  // (kNoUnnamedFiles where no name can be given to it).
  int Link(const std::string& path);
  // The file's whole content, read back; 0 or the errno value.
  int ReadAll(std::string& bytes) const;

 private:
  int fd_ = -1;
};

// What UnnamedFile gives where files without names cannot be made or named.
constexpr int kNoUnnamedFiles = EOPNOTSUPP;

// Lets the process keep as many open descriptors as it may (its soft limit raised to the hard
// one, once); the number it may keep.
size_t OpenFileLimit();

// Gives an open stream's file the permission bits of the file at from; 0 or the errno value.
int CopyPermissions(const std::string& from, std::FILE* to);

// Flushes a stream and forces its data to disk; 0 or the errno value.
int FlushAndSync(std::FILE* file);

// Creates path anew as the temporary that is to replace model: a file left at path is
// removed, the new one is created exclusively (a planted link is never followed) and gets
// model's permission bits when model exists. nullptr on failure with *error set.
std::FILE* CreateReplacement(const std::string& path, const std::string& model, int* error);

// Writes all bytes of text; 0 or the errno value.
int WriteAll(std::FILE* file, std::string_view text);

// Writes text whole into a new temporary at path that is to replace model (made as
// CreateReplacement makes it), synced and closed; a failure removes it again. 0, or the errno
// value with *created telling whether the file could be made at all.
int WriteReplacement(const std::string& path, const std::string& model, std::string_view text,
                     bool* created);

// Closes a stream after flushing and syncing it; 0 only when every write before, the flush,
// the sync and the close succeeded, else the errno value.
int FinishFile(std::FILE* file);

// Opens a work file for writing from its start, creating it when missing, without emptying it
// first: truncating frees the file's blocks, and on a file system that discards freed blocks
// that costs far more than writing a work file that is rewritten for every request. Null with
// errno set when it cannot be opened. FinishRewrite must end it.
std::FILE* OpenForRewrite(const std::string& path);

// Flushes the file, cuts it where writing stopped and closes it; 0 or the errno value of the
// first step that failed.
int FinishRewrite(std::FILE* file);

// OpenForRewrite for a work file that is also read back through the same stream.
std::FILE* OpenForRewriteAndRead(const std::string& path);

// FinishRewrite without the close: the stream stays open for reading back or the next rewrite.
int CutRewrite(std::FILE* file);

// Size in bytes of the file at path (symbolic links followed), or -1 when there is none.
std::int64_t PathSize(const std::string& path);

// Size in bytes of an open stream's file, or -1.
std::int64_t FileSize(std::FILE* file);

// Names of the ordinary files in dir (symbolic links followed; dangling ones, directories and
// other entries skipped) whose extension (after the last '.') equals extension without regard
// to ASCII case, in directory order (SortNames in base/text.h orders them). Missing or empty
// dir: empty.
std::vector<std::string> ListFiles(const std::string& dir, std::string_view extension);

// Names of every entry in dir (files, directories and anything else), "." and ".." left out,
// in directory order. Missing, empty or unreadable dir: empty.
std::vector<std::string> ListEntries(const std::string& dir);

// The system's message text for an errno value.
std::string ErrorText(int error);

// Joins a directory and a name with "/".
std::string JoinPath(std::string_view dir, std::string_view name);

// The directory part of path ("." when it has none).
std::string DirectoryOf(const std::string& path);

// Reads the whole regular file at path into bytes without ever blocking on a FIFO or device;
// 0, kNotRegularFile (also for a directory), EFBIG when it holds more than maxSize bytes, or the errno value.
int ReadRegularFile(const std::string& path, std::int64_t maxSize, std::string& bytes);

}  // namespace tolm::platform

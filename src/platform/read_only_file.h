// A file opened for reading alone, read at given offsets, with the one-byte record lock that
// tools sharing a message base take.
#pragma once

#include <cstdint>
#include <string>

namespace tolm::platform {

// One descriptor of a regular file, opened read only (symbolic links followed, anything but a
// regular file refused without blocking). Its record locks live as long as the descriptor:
// a process loses them when it closes any descriptor of the file, so keep one per file.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens path; 0, kNotRegularFile for a FIFO, device or directory, or the errno value. With
  // followLinks false a symbolic link at path is refused (ELOOP) instead of followed.
  int Open(const std::string& path, bool followLinks = true);
  // True while a file is open.
  bool IsOpen() const { return fd_ >= 0; }
  // The file's size in bytes at the time of the call, or -1.
  std::int64_t Size() const;
  // Reads exactly length bytes at offset into buffer; false on a short read or an error.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const;
  // One attempt at a shared (read) lock on the byte at offset, without waiting; true when it
  // is held now, false when another process holds a conflicting (write) lock or locking fails.
  bool TryLockByte(std::uint64_t offset);
  // Closes the file; its locks go with it.
  void Close();

 private:
  int fd_ = -1;
};

// Waits for the given number of milliseconds.
void SleepMilliseconds(int milliseconds);

}  // namespace tolm::platform

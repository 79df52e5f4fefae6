// The file-system calls themselves, below the dry run's overlay: for src/platform only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::platform {

// True when the part of name behind its last '.' equals extension, ASCII case aside.
bool HasExtension(std::string_view name, std::string_view extension);
bool RawPathExists(const std::string& path);
int RawRemovePath(const std::string& path);
int RawRenameNoReplace(const std::string& from, const std::string& to);
int RawRenameNoReplaceByLink(const std::string& from, const std::string& to);
int RawReplaceAtomic(const std::string& from, const std::string& to);
int RawLinkOrCopy(const std::string& from, const std::string& to);
// Copies from into a new file to (O_EXCL) with from's permission bits; 0 or the errno value.
int RawCopyFileExclusive(const std::string& from, const std::string& to);
std::FILE* RawCreateExclusive(const std::string& path, int* error);
std::FILE* RawOpenRegular(const std::string& path, const char* mode, int* error);
std::FILE* RawOpenFile(const std::string& path, const char* mode);
int RawCopyPermissions(const std::string& from, std::FILE* to);
std::FILE* RawCreateReplacement(const std::string& path, const std::string& model, int* error);
std::vector<std::string> RawListFiles(const std::string& dir, std::string_view extension);
std::vector<std::string> RawListEntries(const std::string& dir);
int RawReadRegularFile(const std::string& path, std::int64_t maxSize, std::string& bytes);

}  // namespace tolm::platform

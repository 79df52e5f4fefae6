// The dry run's overlay: shadow files in a scratch directory, looked up by absolute path.
#include "platform/dry_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/fs.h"
#include "platform/fs_raw.h"

namespace tolm::platform {
namespace {

// Keeps the changes of a run away from the real files by giving a touched path an entry that
// either points to a numbered shadow file or is marked removed. Paths are first turned into keys,
// so different spellings of one path share an entry. Writers go through Writable, which makes the
// shadow, while readers ask ReadablePath, which falls back to the real path when there is no
// entry. BeginDryRun sets up the single overlay that ActiveDryRun hands out, Changes compares
// shadows with the real files, and EndDryRun deletes the shadows, so Changes has to be called
// before it.
std::unique_ptr<DryRunOverlay> activeOverlay;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when a new file could be made at path: its directory exists and may be written to.
bool CanCreateIn(const std::string& path) {
  std::string dir = DirectoryOf(path);
  return IsDirectory(dir) && access(dir.c_str(), W_OK) == 0;
}

// INT64_MAX means no size limit. A failed read gives an empty string, because RawReadRegularFile
// clears the bytes on error.
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  RawReadRegularFile(path, INT64_MAX, bytes);
  return bytes;
}

}  // namespace

// Works on the text alone and does not follow symbolic links: "/a/./b/../c" becomes "/a/c", and
// ".." at the root is dropped. With "/a" as the working directory, "c" gives the same key.
std::string DryRunOverlay::Key(const std::string& path) {
  std::string full = !path.empty() && path[0] == '/' ? path : CurrentDirectory().value_or("/") + "/" + path;
  // The parts are views into full, so full must stay alive and unchanged until the key is built.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string key;
  for (std::string_view part : parts) {
    key += '/';
    key += part;
  }
  return key.empty() ? "/" : key;
}

DryRunOverlay::Entry* DryRunOverlay::Find(const std::string& path) {
  auto it = entries_.find(Key(path));
  return it == entries_.end() ? nullptr : &it->second;
}

// An entry with a live shadow is returned as it is, whatever keep says, so a caller that wants an
// empty file must truncate or replace the shadow itself. The returned pointer survives later
// insertions, since unordered_map does not move its elements.
DryRunOverlay::Entry* DryRunOverlay::Writable(const std::string& path, bool keep) {
  Entry* entry = Find(path);
  if (entry != nullptr && !entry->removed) return entry;
  const bool madeDirectory = directories_.count(Key(DirectoryOf(path))) != 0;
  if (!madeDirectory && !CanCreateIn(path)) {
    // Callers pass errno on, so the refusal tells a directory that can't be written to from one
    // that isn't there.
    errno = IsDirectory(DirectoryOf(path)) ? EACCES : ENOENT;
    return nullptr;
  }
  const std::string key = Key(path);
  if (entry == nullptr) {
    entry = &entries_[key];
    entry->path = path;
    order_.push_back(key);
  }
  // A removed entry starts empty even with keep, so the real file's old bytes don't come back
  // after the run has removed it.
  const bool realSource = keep && !entry->removed && IsRegularFile(key);
  // The counter only grows, so shadow names are not reused within an overlay: the first is
  // root_/1, the next root_/2. Both ways of making the file below fail if the name exists.
  entry->shadow = JoinPath(root_, std::to_string(++counter_));
  entry->removed = false;
  int err = 0;
  if (realSource) {
    err = RawCopyFileExclusive(key, entry->shadow);
  } else {
    std::FILE* file = RawCreateExclusive(entry->shadow, &err);
    if (file != nullptr) std::fclose(file);
  }
  if (err != 0) {
    entry->removed = true;
    entry->shadow.clear();
    errno = err;
    return nullptr;
  }
  return entry;
}

std::optional<std::string> DryRunOverlay::ReadablePath(const std::string& path) {
  Entry* entry = Find(path);
  if (entry == nullptr) return path;
  if (entry->removed) return std::nullopt;
  return entry->shadow;
}

bool DryRunOverlay::Exists(const std::string& path) {
  Entry* entry = Find(path);
  if (entry != nullptr) return !entry->removed;
  return RawPathExists(path);
}

// The real file stays where it is; only the entry records the removal. The entry is kept even for
// a file the run made itself, so a second removal gives ENOENT.
int DryRunOverlay::Remove(const std::string& path) {
  Entry* entry = Find(path);
  if (entry == nullptr) {
    if (!RawPathExists(path)) return ENOENT;
    const std::string key = Key(path);
    entry = &entries_[key];
    entry->path = path;
    order_.push_back(key);
  } else if (entry->removed) {
    return ENOENT;
  } else {
    RawRemovePath(entry->shadow);
  }
  entry->shadow.clear();
  entry->removed = true;
  return 0;
}

int DryRunOverlay::Rename(const std::string& from, const std::string& to, bool replace) {
  if (!Exists(from)) return ENOENT;
  // Without this, renaming a file to another spelling of its own name would delete the shadow it
  // is about to copy from.
  if (Key(from) == Key(to)) return 0;
  if (!replace && Exists(to)) return EEXIST;
  std::optional<std::string> source = ReadablePath(from);
  Entry* target = Writable(to, false);
  if (target == nullptr) return errno;
  // Writable has already made an empty shadow, and the exclusive copy refuses an existing target.
  RawRemovePath(target->shadow);
  int err = RawCopyFileExclusive(*source, target->shadow);
  if (err != 0) return err;
  // This must follow the copy, because it deletes the shadow of from, which may be the source.
  return Remove(from);
}

int DryRunOverlay::Copy(const std::string& from, const std::string& to) {
  if (!Exists(from)) return ENOENT;
  if (Exists(to)) return EEXIST;
  std::optional<std::string> source = ReadablePath(from);
  Entry* target = Writable(to, false);
  if (target == nullptr) return errno;
  RawRemovePath(target->shadow);
  return RawCopyFileExclusive(*source, target->shadow);
}

int DryRunOverlay::MakeDirectory(const std::string& path) {
  if (IsDirectory(path) || directories_.count(Key(path)) != 0) return 0;
  if (Exists(path)) return EEXIST;
  if (!CanCreateIn(path)) return IsDirectory(DirectoryOf(path)) ? EACCES : ENOENT;
  directories_.insert(Key(path));
  return 0;
}

// Succeeds on a path the run removed earlier, even though the real file still stands there,
// because Exists looks at the entry first.
std::FILE* DryRunOverlay::CreateExclusive(const std::string& path, int* error) {
  if (Exists(path)) {
    if (error) *error = EEXIST;
    return nullptr;
  }
  Entry* entry = Writable(path, false);
  if (entry == nullptr) {
    if (error) *error = errno;
    return nullptr;
  }
  RawRemovePath(entry->shadow);
  return RawCreateExclusive(entry->shadow, error);
}

std::FILE* DryRunOverlay::OpenRegular(const std::string& path, const char* mode, int* error) {
  const bool update = std::string_view(mode).find('+') != std::string_view::npos;
  std::optional<std::string> source = ReadablePath(path);
  if (!source) {
    if (error) *error = ENOENT;
    return nullptr;
  }
  // Whatever stands there is looked at first, so that the refusals are those of a real run.
  std::FILE* probe = RawOpenRegular(*source, "rb", error);
  if (probe == nullptr || !update) return probe;
  std::fclose(probe);
  // The shadow is made only after the probe succeeds, so a refused open leaves no entry behind.
  Entry* entry = Writable(path, true);
  if (entry == nullptr) {
    if (error) *error = errno;
    return nullptr;
  }
  return RawOpenRegular(entry->shadow, mode, error);
}

std::FILE* DryRunOverlay::OpenFile(const std::string& path, const char* mode) {
  const std::string_view m(mode);
  const bool update = m.find('+') != std::string_view::npos;
  if (!m.empty() && m[0] == 'r' && !update) {
    std::optional<std::string> source = ReadablePath(path);
    if (!source) {
      errno = ENOENT;
      return nullptr;
    }
    return RawOpenFile(*source, mode);
  }
  if (!m.empty() && m[0] == 'r' && !Exists(path)) {
    errno = ENOENT;
    return nullptr;
  }
  // What stands at an untouched path refuses the open as it would refuse a real one.
  struct stat st {};
  if (Find(path) == nullptr && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISCHR(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    return nullptr;
  }
  // Only a "w" mode starts from an empty shadow; "r+" and "a" need the old bytes.
  Entry* entry = Writable(path, m.empty() || m[0] != 'w');
  return entry == nullptr ? nullptr : RawOpenFile(entry->shadow, mode);
}

std::FILE* DryRunOverlay::OpenForRewrite(const std::string& path) {
  Entry* entry = Writable(path, true);
  // "r+" doesn't truncate, so the old bytes stay until they are overwritten.
  return entry == nullptr ? nullptr : RawOpenFile(entry->shadow, "r+");
}

void DryRunOverlay::AdjustListing(const std::string& dir, std::string_view extension,
                                  std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (std::string& name : names) {
    Entry* entry = Find(JoinPath(dir, name));
    if (entry == nullptr || !entry->removed) kept.push_back(std::move(name));
  }
  const std::string dirKey = Key(dir);
  for (const std::string& key : order_) {
    // The lookup inserts nothing, since a key joins order_ only together with its entry.
    const Entry& entry = entries_[key];
    // Both sides are normalized keys, so only direct children match: "/a/b/c" is listed for "/a/b"
    // but not for "/a".
    if (entry.removed || DirectoryOf(key) != dirKey) continue;
    std::string name = key.substr(key.rfind('/') + 1);
    if (!extension.empty() && !HasExtension(name, extension)) continue;
    if (RawPathExists(key)) continue;  // the real listing has it already
    kept.push_back(std::move(name));
  }
  names = std::move(kept);
}

std::vector<DryRunChange> DryRunOverlay::Changes() {
  std::vector<DryRunChange> changes;
  for (const std::string& key : order_) {
    const Entry& entry = entries_[key];
    DryRunChange change;
    change.path = entry.path;
    change.existed = IsRegularFile(key);
    change.removed = entry.removed;
    // A file both made and removed by the run leaves nothing to report.
    if (!change.existed && change.removed) continue;
    if (change.existed) change.before = ReadWhole(key);
    if (!change.removed) change.after = ReadWhole(entry.shadow);
    // A file opened for change but left with the same bytes is not a change.
    if (change.existed && !change.removed && change.before == change.after) continue;
    changes.push_back(std::move(change));
  }
  return changes;
}

void DryRunOverlay::Discard() {
  for (auto& [key, entry] : entries_) {
    if (!entry.shadow.empty()) RawRemovePath(entry.shadow);
  }
  // Shadows of entries replaced by a later write were removed when they were replaced.
  rmdir(root_.c_str());
  entries_.clear();
  order_.clear();
}

DryRunOverlay* ActiveDryRun() { return activeOverlay.get(); }

bool BeginDryRun(int* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/tolm-dry-run-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real directory
  // name.
  if (mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = errno;
    return false;
  }
  activeOverlay = std::make_unique<DryRunOverlay>(pattern);
  return true;
}

void EndDryRun() {
  if (activeOverlay == nullptr) return;
  activeOverlay->Discard();
  activeOverlay.reset();
}

}  // namespace tolm::platform

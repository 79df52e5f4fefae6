// The dry run: while it is active, every change the program makes to files lands in a private
// scratch directory instead, and every read sees the files as the run has changed them.
//
// Unlike the rest of the program, which passes its state explicitly, the overlay is one per
// process, like the working directory or the umask it stands beside: every file operation of
// the platform layer consults it, and threading it through every call would change every
// signature of the program for one option.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolm::platform {

// One file that the run changed, as the dry run recorded it.
struct DryRunChange {
  std::string path;  // as the program named it when it first touched the file
  bool existed = false;      // a real file stood there before the run
  bool removed = false;      // the run removed it (and left nothing in its place)
  std::string before;        // the real file's bytes (empty when it did not exist)
  std::string after;         // the bytes the run left (empty when removed)
};

class DryRunOverlay {
 public:
  // Shadow files go into root, an empty private directory.
  explicit DryRunOverlay(std::string root) : root_(std::move(root)) {}

  // The path that reading path must open: its shadow, path itself, or nullopt when the run
  // removed it.
  std::optional<std::string> ReadablePath(const std::string& path);

  bool Exists(const std::string& path);
  int Remove(const std::string& path);
  // Moves from to to; with replace unset an existing to gives EEXIST.
  int Rename(const std::string& from, const std::string& to, bool replace);
  // Copies from to a new to (EEXIST when to exists).
  int Copy(const std::string& from, const std::string& to);
  std::FILE* CreateExclusive(const std::string& path, int* error);
  // Notes a directory the run would make, so that files can be made in it; 0 or errno.
  int MakeDirectory(const std::string& path);
  std::FILE* OpenRegular(const std::string& path, const char* mode, int* error);
  std::FILE* OpenFile(const std::string& path, const char* mode);
  // A stream at the start of path's shadow (made when missing), its old bytes still there.
  std::FILE* OpenForRewrite(const std::string& path);
  // Removes the names the run removed from a directory listing and adds the files it made.
  // An empty extension keeps every name.
  void AdjustListing(const std::string& dir, std::string_view extension,
                     std::vector<std::string>& names);

  // Every file whose content or existence the run changed, in the order first touched.
  std::vector<DryRunChange> Changes();
  // Deletes the scratch directory and everything in it.
  void Discard();

 private:
  struct Entry {
    std::string path;    // as first named
    std::string shadow;  // the scratch file holding the run's version ("" when removed)
    bool removed = false;
  };

  static std::string Key(const std::string& path);
  Entry* Find(const std::string& path);
  // The entry of path with a shadow file to write; with keep the shadow starts as a copy of
  // what reading path gives. nullptr with errno set when the copy failed.
  Entry* Writable(const std::string& path, bool keep);

  std::string root_;
  int counter_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::vector<std::string> order_;  // keys in the order first touched
  std::unordered_set<std::string> directories_;  // keys of the directories the run would make
};

// The overlay of this process's dry run, or nullptr when there is none.
DryRunOverlay* ActiveDryRun();

// Starts the dry run with a fresh scratch directory under $TMPDIR (or /tmp); false with *error
// set when none could be made.
bool BeginDryRun(int* error);

// Ends the dry run: the scratch directory is deleted and the real files are used again.
void EndDryRun();

}  // namespace tolm::platform

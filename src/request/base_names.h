// Message base names of created areas, and the paths that no new area may take.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tolm {

// The message base paths that are taken: those added (the configured areas, the areas given a
// base earlier in the run) and, read once per directory, what lies on disk. Paths are compared
// with a..z folded, '\' read as '/' and repeated or trailing separators ignored.
class TakenBases {
 public:
  // Records a path as taken.
  void Add(std::string_view path);
  // True when the path was added.
  bool Added(std::string_view path) const;
  // True when name is taken in dir: added as dir/name, or dir holds an entry named name or
  // beginning with name and a '.' (a base is a set of files name.sqd, name.sqi, ...).
  bool Taken(const std::string& dir, std::string_view name);

 private:
  std::unordered_set<std::string> added_;
  std::unordered_map<std::string, std::unordered_set<std::string>> onDisk_;  // dir -> names
};

// The key under which TakenBases compares paths.
std::string BasePathKey(std::string_view path);

// True when naming is "CRC", "HPFS" or "FAT" without regard to case.
bool KnownNaming(std::string_view naming);

// basePath + "/" + name, the path of a created area's message base.
std::string BasePathOf(std::string_view basePath, std::string_view name);

// The base name of tag under naming: "CRC" gives the tag's CRC-32 in eight lower-case hex
// digits, nullopt when that base is taken; "HPFS" the tag and "FAT" its first eight
// characters, each '.', '/' and '\' turned into '-', followed by 0, 1, 2, ... until the name
// is not taken. nullopt for an unknown naming. The name is never "." or "..", and holds no
// separator.
std::optional<std::string> MakeBaseName(const std::string& basePath, std::string_view tag,
                                        std::string_view naming, TakenBases& taken);

}  // namespace tolm

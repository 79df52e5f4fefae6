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
// under BaseNameFold, with '\' read as '/' and repeated or trailing separators ignored.
class TakenBases {
 public:
  // Records a path as taken.
  void Add(std::string_view path);
  // True when the path was added.
  bool Added(std::string_view path) const;
  // True when name is taken in dir: added as dir/name, or dir holds an entry named name or
  // beginning with name and a '.' (a base is a set of files name.sqd, name.sqi, ...).
  bool Taken(const std::string& dir, std::string_view name);
  // The first name in dir that is not taken: base itself, else base followed by 0, 1, 2, ...;
  // with eightCharacters, letters at the end of base give way to the number so that the name
  // keeps to eight characters. nullopt when no such name is left.
  std::optional<std::string> FreeName(const std::string& dir, const std::string& base,
                                      bool eightCharacters);

 private:
  std::unordered_set<std::string> added_;
  std::unordered_map<std::string, std::unordered_set<std::string>> onDisk_;  // dir -> names
  // Where the numbers of a base last stopped: every name below it was found taken, and names
  // are only ever added, so a search need not try them again.
  std::unordered_map<std::string, unsigned> searchFrom_;
};

// A byte as file names are compared for a case-insensitive file system whose code page is not
// known: a..z as A..Z, and a byte from 128 up as the least of the bytes that it forms a
// lower/upper-case pair with in CP866, ISO-8859-1, CP1252 or CP437, taken together.
unsigned char BaseNameFold(unsigned char byte);

// The key under which TakenBases compares paths.
std::string BasePathKey(std::string_view path);

// True when naming is "CRC", "HPFS" or "FAT" without regard to case.
bool KnownNaming(std::string_view naming);

// basePath + "/" + name, the path of a created area's message base.
std::string BasePathOf(std::string_view basePath, std::string_view name);

// The base name of tag under naming before any free-name search: the CRC-32 digits, the HPFS
// tag or the FAT eight characters, as MakeBaseName first tries them; empty for an unknown naming.
std::string PlainBaseName(std::string_view tag, std::string_view naming);

// The base name of tag under naming: "CRC" gives the tag's CRC-32 in eight lower-case hex
// digits, nullopt when that base is taken; "HPFS" the tag and "FAT" its first eight
// characters, each '.', '/' and '\' turned into '-'. A taken HPFS name is followed by the
// first of 0, 1, 2, ... that makes it free; a FAT name keeps to eight characters by giving up
// letters at its end for the number (LONGNAM7, LONGNA12). nullopt for an unknown naming or
// when no FAT name is free. The name is never "." or "..", and holds no separator.
std::optional<std::string> MakeBaseName(const std::string& basePath, std::string_view tag,
                                        std::string_view naming, TakenBases& taken);

}  // namespace tolm

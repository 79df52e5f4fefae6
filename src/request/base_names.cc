// Base names for created areas: the CRC, HPFS and FAT forms and the search for a free one.
#include "request/base_names.h"

#include <array>

#include "base/format.h"
#include "base/text.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// A base must stay one file name inside its base path, whatever the tag holds.
std::string SeparatorFree(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    if (c == '.' || c == '/' || c == '\\') c = '-';
  }
  return name;
}

// Runs of upper-case bytes from 128 up and their lower-case partners in the code pages that
// FidoNet systems use. Which one a file system folds with is not known, so a name counts as
// taken when any of them would make it equal to a taken one: over-folding only costs a number
// at the end of a name.
struct CaseRun {
  unsigned char upper;
  unsigned char lower;
  int count;
};

constexpr CaseRun kHighCaseRuns[] = {
    // CP866: Cyrillic A..P, R..Ya; Yo and the Ukrainian and Belarusian letters.
    {0x80, 0xA0, 16},
    {0x90, 0xE0, 16},
    {0xF0, 0xF1, 1},
    {0xF2, 0xF3, 1},
    {0xF4, 0xF5, 1},
    {0xF6, 0xF7, 1},
    // ISO-8859-1 and CP1252: all but the multiplication and division signs; CP1252 adds S,
    // OE and Z with caron and Y with diaeresis.
    {0xC0, 0xE0, 23},
    {0xD8, 0xF8, 7},
    {0x8A, 0x9A, 1},
    {0x8C, 0x9C, 1},
    {0x8E, 0x9E, 1},
    {0x9F, 0xFF, 1},
    // CP437: the accented letters that have both cases.
    {0x80, 0x87, 1},
    {0x9A, 0x81, 1},
    {0x90, 0x82, 1},
    {0x8E, 0x84, 1},
    {0x8F, 0x86, 1},
    {0x92, 0x91, 1},
    {0x99, 0x94, 1},
    {0xA5, 0xA4, 1},
};

// Every byte mapped to the least byte that the runs join it with, taken transitively, and
// a..z to A..Z.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> root{};
  for (int i = 0; i < 256; ++i) root[i] = static_cast<unsigned char>(i);
  auto find = [&root](int b) {
    while (root[b] != b) b = root[b];
    return b;
  };
  for (const CaseRun& run : kHighCaseRuns) {
    for (int i = 0; i < run.count; ++i) {
      const int ra = find(run.upper + i);
      const int rb = find(run.lower + i);
      if (ra < rb) root[rb] = static_cast<unsigned char>(ra);
      if (rb < ra) root[ra] = static_cast<unsigned char>(rb);
    }
  }
  std::array<unsigned char, 256> fold{};
  for (int i = 0; i < 256; ++i) fold[i] = static_cast<unsigned char>(find(i));
  for (int c = 'a'; c <= 'z'; ++c) fold[c] = static_cast<unsigned char>(c - 'a' + 'A');
  return fold;
}

constexpr std::array<unsigned char, 256> kFoldTable = MakeFoldTable();

std::string NameFoldKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(BaseNameFold(static_cast<unsigned char>(c)));
  return key;
}

// The numbered candidate: base and the number, with letters at the end of base given up for
// the number when the name keeps to eight characters; empty when the number alone is longer.
std::string Numbered(const std::string& base, unsigned number, bool eightCharacters) {
  const std::string digits = Format("%u", number);
  if (!eightCharacters) return base + digits;
  if (digits.size() > 8) return std::string();
  return base.substr(0, 8 - digits.size()) + digits;
}

}  // namespace

unsigned char BaseNameFold(unsigned char byte) { return kFoldTable[byte]; }

std::string BasePathKey(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key.push_back(static_cast<char>(BaseNameFold(static_cast<unsigned char>(c))));
  }
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

void TakenBases::Add(std::string_view path) { added_.insert(BasePathKey(path)); }

bool TakenBases::Added(std::string_view path) const { return added_.count(BasePathKey(path)) != 0; }

bool TakenBases::Taken(const std::string& dir, std::string_view name) {
  if (Added(BasePathOf(dir, name))) return true;
  auto found = onDisk_.find(dir);
  if (found == onDisk_.end()) {
    std::unordered_set<std::string> names;
    // Every name an entry answers to: itself and each part in front of one of its dots.
    for (const std::string& entry : platform::ListEntries(dir)) {
      for (size_t dot = entry.find('.', 1); dot != std::string::npos;
           dot = entry.find('.', dot + 1)) {
        names.insert(NameFoldKey(entry.substr(0, dot)));
      }
      names.insert(NameFoldKey(entry));
    }
    found = onDisk_.emplace(dir, std::move(names)).first;
  }
  if (found->second.count(NameFoldKey(name)) != 0) return true;
  // An entry the listing could not show (an unreadable directory) still takes the name.
  return platform::PathExists(BasePathOf(dir, name));
}

std::optional<std::string> TakenBases::FreeName(const std::string& dir, const std::string& base,
                                                bool eightCharacters) {
  if (!Taken(dir, base)) return base;
  // Bases that fold alike in one directory run through names that fold alike.
  std::string key(1, eightCharacters ? 'F' : 'H');
  key += dir;
  key.push_back('\0');
  key += NameFoldKey(base);
  unsigned& number = searchFrom_[key];
  for (;; ++number) {
    std::string name = Numbered(base, number, eightCharacters);
    if (name.empty()) return std::nullopt;
    if (!Taken(dir, name)) return name;
  }
}

bool KnownNaming(std::string_view naming) {
  return EqualNames(naming, "CRC") || EqualNames(naming, "HPFS") || EqualNames(naming, "FAT");
}

std::string BasePathOf(std::string_view basePath, std::string_view name) {
  std::string path(basePath);
  path.push_back('/');
  path.append(name);
  return path;
}

std::string PlainBaseName(std::string_view tag, std::string_view naming) {
  if (EqualNames(naming, "CRC")) return Format("%8.8x", StringCrc32(tag));
  if (EqualNames(naming, "HPFS")) return SeparatorFree(tag);
  if (EqualNames(naming, "FAT")) return SeparatorFree(tag.substr(0, 8));
  return std::string();
}

std::optional<std::string> MakeBaseName(const std::string& basePath, std::string_view tag,
                                        std::string_view naming, TakenBases& taken) {
  std::string name = PlainBaseName(tag, naming);
  if (name.empty()) return std::nullopt;
  if (EqualNames(naming, "CRC")) {
    // A base on disk that no configuration names belongs to an area that was removed, or to
    // another program: a new area must not inherit its messages.
    if (taken.Taken(basePath, name)) return std::nullopt;
    return name;
  }
  return taken.FreeName(basePath, name, EqualNames(naming, "FAT"));
}

}  // namespace tolm

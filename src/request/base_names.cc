// Base names for created areas: the CRC, HPFS and FAT forms and the search for a free one.
#include "request/base_names.h"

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

}  // namespace

std::string BasePathKey(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    key.push_back(c);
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
        names.insert(NameKey(entry.substr(0, dot)));
      }
      names.insert(NameKey(entry));
    }
    found = onDisk_.emplace(dir, std::move(names)).first;
  }
  if (found->second.count(NameKey(name)) != 0) return true;
  // An entry the listing could not show (an unreadable directory) still takes the name.
  return platform::PathExists(BasePathOf(dir, name));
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

std::optional<std::string> MakeBaseName(const std::string& basePath, std::string_view tag,
                                        std::string_view naming, TakenBases& taken) {
  if (EqualNames(naming, "CRC")) {
    std::string name = Format("%8.8x", StringCrc32(tag));
    if (taken.Added(BasePathOf(basePath, name))) return std::nullopt;
    return name;
  }
  std::string base;
  if (EqualNames(naming, "HPFS")) {
    base = SeparatorFree(tag);
  } else if (EqualNames(naming, "FAT")) {
    base = SeparatorFree(tag.substr(0, 8));
  } else {
    return std::nullopt;
  }
  std::string name = base;
  for (unsigned number = 0; taken.Taken(basePath, name); ++number) {
    name = Format("%s%u", base.c_str(), number);
  }
  return name;
}

}  // namespace tolm

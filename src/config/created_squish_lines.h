// The tosser lines of the areas created in a run, merged into a regenerated (SortSquish)
// tosser configuration where their tags sort.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_database.h"

namespace tolm {

class CreatedSquishLines {
 public:
  // The lines as the area creation wrote them: each area's line and its continuations, in
  // creation order. They are put in the order of the iteration chain (by tag; with
  // SortByGroup by group, then tag), each area's group that of its pending rule.
  CreatedSquishLines(const AreaDatabase& db, std::string_view text);

  // Writes the lines of the created areas that sort before area, or all that are left for
  // nullptr; 0 or the errno value of a failed write.
  int WriteBefore(std::FILE* out, const AreaEntry* area);

 private:
  struct Chunk {
    std::string tag;
    int groupOrder = 0;
    std::string text;
  };
  bool Before(const Chunk& chunk, const AreaEntry& area) const;

  bool byGroup_;
  std::vector<Chunk> chunks_;
  size_t next_ = 0;
};

}  // namespace tolm

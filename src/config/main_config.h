// Reader of the main configuration file "tolm.cfg".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "config/area_database.h"

namespace tolm {

// What a reading of the main configuration could not take.
struct MainConfigProblems {
  int openError = 0;                    // the errno value when the file could not be opened
  std::vector<std::string> errorLines;  // the console line of each line without a keyword
};

// Reads the main configuration at path into db and builds the area table; prints
// "reading %s ...\n" once the file is open. False when the file cannot be opened. Problems,
// when given, gets the open error and the error line of every line that matched no keyword.
bool ReadMainConfig(const std::string& path, AreaDatabase& db, Log& log,
                    MainConfigProblems* problems = nullptr);

// Reads main configuration text (lines ending in LF, CR LF accepted, each read whole) into db
// and builds the area table; a line that matches no keyword gets its error line on the console.
void ParseMainConfig(std::string_view text, AreaDatabase& db, Log& log);

// The keyword that the reader takes for a trimmed line that is no comment: the longest one
// the line begins with, without regard to case, as the keyword table writes it; empty for none.
std::string_view MainConfigKeyword(std::string_view line);

// What CHECK and the run say of a refused value, such as "RescanCap 0: not a number above 0,
// 100 is used".
std::string RefusedValueText(const RefusedValue& refused);

// Every keyword of the file, in the reader's table order, as the table writes it.
std::vector<std::string_view> MainConfigKeywords();

// The keyword that a word matching none was most likely meant to be: the nearest one by
// letters inserted, dropped, changed or swapped (without regard to case), when it is near
// enough to be a slip of the finger; empty otherwise.
std::string_view NearestMainConfigKeyword(std::string_view word);

}  // namespace tolm

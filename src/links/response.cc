// The composer frame's work file.
#include "links/response.h"

namespace tolm {

std::FILE* CreateResponseFile(Log& log, int failLevel) {
  std::FILE* file = std::fopen(kResponseFile, "w+");
  if (file == nullptr) log.LogMessage(failLevel, "fail(create) %s", kResponseFile);
  return file;
}

}  // namespace tolm

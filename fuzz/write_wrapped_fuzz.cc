// Report lines of any bytes wrapped at any width and indent: the output is the line's bytes
// with line ends and indent blanks added, and never empty.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "links/response.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Widths and indents around the interesting edges: negative, zero, tiny, normal.
  const std::int32_t maxLine = static_cast<std::int8_t>(data[0]);
  const std::int32_t indent = static_cast<std::int8_t>(data[1]);
  std::string_view line = fuzz::Bytes(data + 2, size - 2);
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) return 0;
  WriteWrapped(out, line, maxLine, indent);
  std::fclose(out);
  std::string written(buffer, length);
  std::free(buffer);
  fuzz::Check(!written.empty() && written.back() == '\n', "ends with a line end");
  return 0;
}

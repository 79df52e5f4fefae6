// A work file kept open between uses: each rewrite starts over and is cut where it ends, what
// was written reads back through the same stream, and a failed stream is replaced.
#include "platform/work_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_util.h"

namespace tolm::platform {
namespace {

using test::ReadFile;
using test::TempDir;

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[64];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

TEST(WorkFileTest, EachRewriteStartsOverAndReadsBack) {
  TempDir dir;
  const std::string path = dir.File("recipe.tmp");
  WorkFile work(path);
  std::FILE* first = nullptr;
  for (const std::string text : {"a longer first text\nof two lines\n", "short\n", "", "x"}) {
    SCOPED_TRACE(text);
    std::FILE* file = work.Rewrite();
    ASSERT_NE(file, nullptr);
    if (first == nullptr) first = file;
    EXPECT_EQ(file, first);  // opened once, kept open
    std::fputs(text.c_str(), file);
    ASSERT_EQ(work.Finish(), 0);
    EXPECT_EQ(ReadFile(path), text);
    std::FILE* back = work.ReadFromStart();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ReadAll(back), text);
  }
}

TEST(WorkFileTest, FailuresCloseTheStreamAndTheNextUseOpensAnew) {
  TempDir dir;
  const std::string path = dir.File("sub/orgmsg.tmp");
  WorkFile work(path);
  EXPECT_EQ(work.Rewrite(), nullptr);  // no directory yet
  EXPECT_NE(work.Finish(), 0);
  EXPECT_EQ(work.ReadFromStart(), nullptr);
  std::filesystem::create_directory(dir.File("sub"));
  std::FILE* file = work.Rewrite();
  ASSERT_NE(file, nullptr);
  // The descriptor taken away underneath: the flush fails, and the stream goes with it.
  std::fputs("lost\n", file);
  close(fileno(file));
  EXPECT_NE(work.Finish(), 0);
  EXPECT_EQ(work.ReadFromStart(), nullptr);
  file = work.Rewrite();
  ASSERT_NE(file, nullptr);
  std::fputs("kept\n", file);
  ASSERT_EQ(work.Finish(), 0);
  EXPECT_EQ(ReadFile(path), "kept\n");
}

}  // namespace
}  // namespace tolm::platform

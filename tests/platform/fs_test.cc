// The file-system layer on real temporary files: no-replace rename, atomic replace, backups,
// exclusive create, directory listing.
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/test_util.h"

namespace tolm::platform {
namespace {

using test::FileExists;
using test::HangGuard;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Gives 0 when stat fails, so two missing paths would compare as equal; callers check the content
// as well. An inode number identifies a file only within one file system.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Both forms of the no-replace rename keep the same rule.
class RenameNoReplaceTest : public testing::TestWithParam<bool> {
 protected:
  int Rename(const std::string& from, const std::string& to) {
    // The parameter picks the form under test: true for link and unlink, false for the ordinary
    // function.
    return GetParam() ? RenameNoReplaceByLink(from, to) : RenameNoReplace(from, to);
  }
  TempDir dir_;
};

TEST_P(RenameNoReplaceTest, RenamesToAFreeName) {
  std::string from = dir_.File("a"), to = dir_.File("b");
  WriteFile(from, "content");
  EXPECT_EQ(Rename(from, to), 0);
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadFile(to), "content");
}

TEST_P(RenameNoReplaceTest, NeverReplacesATarget) {
  std::string from = dir_.File("a"), to = dir_.File("b");
  WriteFile(from, "new");
  WriteFile(to, "old");
  EXPECT_EQ(Rename(from, to), EEXIST);
  EXPECT_EQ(ReadFile(from), "new");
  EXPECT_EQ(ReadFile(to), "old");
  // Not even a dangling symbolic link is replaced.
  std::string link = dir_.File("dangling");
  // The link's target does not exist, so a check that follows links would call the name free. The
  // name itself is taken, and that is what has to count.
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(Rename(from, link), EEXIST);
  EXPECT_EQ(ReadFile(from), "new");
  EXPECT_FALSE(FileExists(dir_.File("nowhere")));
}

TEST_P(RenameNoReplaceTest, MissingSource) {
  EXPECT_EQ(Rename(dir_.File("missing"), dir_.File("b")), ENOENT);
  EXPECT_FALSE(FileExists(dir_.File("b")));
}

// Bool() runs each TEST_P above twice, and the lambda turns the parameter into a readable suffix
// for the test's name.
INSTANTIATE_TEST_SUITE_P(Forms, RenameNoReplaceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "LinkAndUnlink" : "Rename";
                         });

TEST(ReplaceAtomicTest, ReplacesAndFailsOnMissingSource) {
  TempDir dir;
  std::string tmp = dir.File("tolm.tmp"), live = dir.File("tolm.cfg");
  WriteFile(tmp, "new");
  WriteFile(live, "old");
  EXPECT_EQ(ReplaceAtomic(tmp, live), 0);
  EXPECT_EQ(ReadFile(live), "new");
  EXPECT_FALSE(FileExists(tmp));
  // The first call consumed tmp, so the second finds no source. It must fail without touching the
  // live file, which still reads "new".
  EXPECT_EQ(ReplaceAtomic(tmp, live), ENOENT);
  EXPECT_EQ(ReadFile(live), "new");
  WriteFile(tmp, "to a free name");
  EXPECT_EQ(ReplaceAtomic(tmp, dir.File("fresh")), 0);
  EXPECT_EQ(ReadFile(dir.File("fresh")), "to a free name");
}

TEST(LinkOrCopyTest, LinksAndNeverReplaces) {
  TempDir dir;
  std::string live = dir.File("tolm.cfg"), backup = dir.File("tolm.Old");
  WriteFile(live, "config");
  EXPECT_EQ(LinkOrCopy(live, backup), 0);
  EXPECT_EQ(ReadFile(backup), "config");
  // Equal inodes show that the backup is a hard link and not a copy. Replacing the live file by
  // rename later leaves the backup with the old bytes, but writing to it in place would change
  // both.
  EXPECT_EQ(Inode(live), Inode(backup));
  WriteFile(dir.File("other"), "other");
  EXPECT_EQ(LinkOrCopy(dir.File("other"), backup), EEXIST);
  EXPECT_EQ(ReadFile(backup), "config");
  EXPECT_EQ(LinkOrCopy(dir.File("missing"), dir.File("x")), ENOENT);
  EXPECT_FALSE(FileExists(dir.File("x")));
}

TEST(LinkOrCopyTest, CopiesAcrossFileSystems) {
  TempDir dir;
  std::string from = dir.File("big");
  std::string content;
  // 7 and 256 have no common factor, so the low byte of i * 7 runs through all 256 values before
  // it repeats. The copy is thus tested with zero bytes and line ends too, over more than one
  // buffer's worth of data.
  for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>(i * 7));
  WriteFile(from, content);
  std::string target = "/dev/shm/tolm-copy-" + std::to_string(getpid());
  struct stat a {
  }, b{};
  // A hard link cannot cross file systems, and that is what forces the copy. With equal device
  // numbers the link would succeed and the copying branch would go untested, so the test is
  // skipped.
  if (stat(dir.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  // /dev/shm outlives the process, and a file left there by an earlier run with the same process
  // id would turn the first call into EEXIST.
  unlink(target.c_str());
  EXPECT_EQ(LinkOrCopy(from, target), 0);
  EXPECT_EQ(ReadFile(target), content);
  EXPECT_EQ(LinkOrCopy(from, target), EEXIST);
  unlink(target.c_str());
}

TEST(CreateExclusiveTest, CreatesOnlyNewFiles) {
  TempDir dir;
  std::string path = dir.File("1.msg");
  int error = 0;
  std::FILE* file = CreateExclusive(path, &error);
  ASSERT_NE(file, nullptr);
  std::fputs("abc", file);
  // The three bytes may still sit in the stream's buffer after fputs; flushing first makes sure
  // that the size of 3 is that of the file.
  EXPECT_EQ(FlushAndSync(file), 0);
  EXPECT_EQ(FileSize(file), 3);
  std::fclose(file);
  EXPECT_EQ(CreateExclusive(path, &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(ReadFile(path), "abc");
  // A dangling symbolic link is not followed to create its target.
  std::string link = dir.File("2.msg");
  ASSERT_EQ(symlink(dir.File("target").c_str(), link.c_str()), 0);
  EXPECT_EQ(CreateExclusive(link, &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_FALSE(FileExists(dir.File("target")));
  // The error pointer may be null when the caller does not need the reason.
  EXPECT_EQ(CreateExclusive(dir.File("no/dir/3.msg"), nullptr), nullptr);
}

TEST(CopyPermissionsTest, TemporaryTakesTheLiveFilesBits) {
  TempDir dir;
  std::string live = dir.File("tolm.cfg");
  WriteFile(live, "x");
  // Set by chmod, because the umask does not apply to it; the bits given at creation could vary
  // with the environment.
  ASSERT_EQ(chmod(live.c_str(), 0640), 0);
  int error = 0;
  std::FILE* tmp = CreateExclusive(dir.File("tolm.tmp"), &error);
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(CopyPermissions(live, tmp), 0);
  // The failed call must leave the bits from the call before it in place, since the mode is only
  // checked afterwards.
  EXPECT_EQ(CopyPermissions(dir.File("missing"), tmp), ENOENT);
  std::fclose(tmp);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("tolm.tmp").c_str(), &st), 0);
  // The mask 07777 drops the file type from st_mode and keeps the permission bits with
  // set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A replacement temporary never writes through a link left at its name, takes the live
// file's bits, and is finished only when every step reached the disk.
TEST(CreateReplacementTest, FreshFileWithTheLiveFilesBits) {
  TempDir dir;
  std::string live = dir.File("tolm.cfg");
  WriteFile(live, "old");
  ASSERT_EQ(chmod(live.c_str(), 0600), 0);
  WriteFile(dir.File("victim"), "untouched");
  ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File("tolm.tmp").c_str()), 0);
  int error = 0;
  // Unlike CreateExclusive, this succeeds although the name is taken: the link there gives way to
  // a new file. Opening the name for writing in the ordinary way would follow the link and
  // truncate victim.
  std::FILE* tmp = CreateReplacement(dir.File("tolm.tmp"), live, &error);
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(WriteAll(tmp, "new"), 0);
  EXPECT_EQ(FinishFile(tmp), 0);
  EXPECT_EQ(ReadFile(dir.File("tolm.tmp")), "new");
  EXPECT_EQ(ReadFile(dir.File("victim")), "untouched");
  struct stat st {};
  // lstat looks at the name itself. stat would follow a link still standing there and report
  // victim as a regular file.
  ASSERT_EQ(lstat(dir.File("tolm.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(CreateReplacementTest, FinishReportsAnEarlierWriteError) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without a buffer the byte goes to the device at once, so WriteAll itself meets ENOSPC rather
  // than a later flush.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(WriteAll(full, "x"), ENOSPC);
  EXPECT_NE(FinishFile(full), 0);
}

TEST(OpenForRewriteTest, LeavesExactlyWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.File("response.tmp");
  // Missing, then longer, shorter, empty and longer again than before: only the new bytes stay.
  for (const std::string& text : {std::string("first text\n"), std::string(20000, 'x'),
                                  std::string("short\n"), std::string(), std::string(9000, 'y')}) {
    SCOPED_TRACE(text.size());
    std::FILE* file = OpenForRewrite(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteAll(file, text), 0);
    EXPECT_EQ(FinishRewrite(file), 0);
    // Each round starts from the file of the round before. After 20000 bytes, "short\n" must leave
    // exactly 6, so the old tail has to be cut off; the empty text must leave none.
    EXPECT_EQ(ReadFile(path), text);
  }
  // A work file rewritten in place keeps its file.
  ino_t before = Inode(path);
  std::FILE* file = OpenForRewrite(path);
  ASSERT_NE(file, nullptr);
  // Nothing was written, so finishing has to cut the 9000 old bytes down to 0. The unchanged inode
  // shows that the file was not replaced by a new one.
  EXPECT_EQ(FinishRewrite(file), 0);
  EXPECT_EQ(Inode(path), before);
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(OpenForRewrite(dir.File("missing/response.tmp")), nullptr);
}

TEST(ListFilesTest, OrdinaryFilesWithTheExtensionInAnyCase) {
  TempDir dir;
  // The text after the last dot decides: "a.b.msg" matches and so does ".msg" with nothing before
  // its dot, while "MSG" has no dot and "6.msg.bak" ends in another extension.
  for (const char* name : {"1.MSG", "2.msg", "3.Msg", "a.b.msg", ".msg", "4.MSGX", "5.MS", "MSG",
                           "6.msg.bak", "7.txt"}) {
    WriteFile(dir.File(name), "x");
  }
  ASSERT_EQ(mkdir(dir.File("x.MSG").c_str(), 0755), 0);
  // For a link, the kind of its target counts: 9.msg leads to a regular file and is listed, 8.msg
  // leads nowhere and 11.msg to a directory, so both are left out.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("8.msg").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("1.MSG").c_str(), dir.File("9.msg").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("10.msg").c_str(), 0644), 0);
  ASSERT_EQ(symlink(dir.File("x.MSG").c_str(), dir.File("11.msg").c_str()), 0);
  std::vector<std::string> names = ListFiles(dir.path(), "MSG");
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  SortNames(names);
  std::vector<std::string> expected = {".msg", "1.MSG", "2.msg", "3.Msg", "9.msg", "a.b.msg"};
  EXPECT_EQ(names, expected);
  // The extension asked for is matched without regard to case as well, so "msg" gives the same
  // list as "MSG".
  names = ListFiles(dir.path(), "msg");
  SortNames(names);
  EXPECT_EQ(names, expected);
}

TEST(ListFilesTest, MissingOrEmptyDirectory) {
  TempDir dir;
  EXPECT_TRUE(ListFiles(dir.File("missing"), "MSG").empty());
  EXPECT_TRUE(ListFiles("", "MSG").empty());
  EXPECT_TRUE(ListFiles(dir.path(), "MSG").empty());
}

TEST(ListEntriesTest, EveryKindOfEntryButTheDotNames) {
  TempDir dir;
  WriteFile(dir.File("a.sqd"), "x");
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  // ListFiles would drop this link; ListEntries reports names without asking what they lead to.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  std::vector<std::string> names = ListEntries(dir.path());
  SortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.sqd", "dangling", "sub"}));
  EXPECT_TRUE(ListEntries(dir.File("missing")).empty());
  EXPECT_TRUE(ListEntries("").empty());
}

TEST(FsTest, PathTestsAndRemove) {
  TempDir dir;
  std::string file = dir.File("f");
  WriteFile(file, "x");
  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(PathExists(dir.path()));
  EXPECT_FALSE(PathExists(dir.File("missing")));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_EQ(RemovePath(file), 0);
  EXPECT_FALSE(PathExists(file));
  EXPECT_EQ(RemovePath(file), ENOENT);
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrorText(EEXIST), "File exists");
}

TEST(FsTest, WritableDirectoryAndReadableFile) {
  TempDir dir;
  const std::string file = dir.File("list.txt");
  WriteFile(file, "ECHO\n");
  EXPECT_TRUE(IsWritableDirectory(dir.path()));
  EXPECT_FALSE(IsWritableDirectory(file));
  EXPECT_FALSE(IsWritableDirectory(dir.File("missing")));
  EXPECT_TRUE(IsReadableFile(file));
  EXPECT_FALSE(IsReadableFile(dir.path()));
  EXPECT_FALSE(IsReadableFile(dir.File("missing")));
  // The permission bits bind every user but the superuser, whom access() lets through.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the superuser";
  const std::string locked = dir.File("locked");
  // Mode 0555 allows listing and entering but no writing. Below, 0200 leaves the file writable but
  // not readable.
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  EXPECT_FALSE(IsWritableDirectory(locked));
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  EXPECT_FALSE(IsReadableFile(file));
  chmod(locked.c_str(), 0755);
}

TEST(FsTest, PathText) {
  EXPECT_EQ(JoinPath("net/mail", "1.msg"), "net/mail/1.msg");
  EXPECT_EQ(DirectoryOf("dir/sub/tolm.cfg"), "dir/sub");
  // A bare name gives "." and a file in the root gives "/", never an empty string, so the result
  // can be used as a directory as it stands.
  EXPECT_EQ(DirectoryOf("tolm.cfg"), ".");
  EXPECT_EQ(DirectoryOf("/tolm.cfg"), "/");
}

TEST(ReadRegularFileTest, ReadsRegularFilesAndRefusesEverythingElse) {
  TempDir dir;
  std::string bytes = "old";
  // The explicit length 3 keeps the zero byte, at which a plain C string would end. The content is
  // 100003 bytes long, so it fits into 1 << 20 but not into 99999.
  std::string content = std::string("a\0b", 3) + std::string(100000, 'x');
  WriteFile(dir.File("f"), content);
  EXPECT_EQ(ReadRegularFile(dir.File("f"), 1 << 20, bytes), 0);
  EXPECT_EQ(bytes, content);
  // Too large a file is refused outright, not cut to the limit, and the output is cleared so that
  // no bytes of the earlier read remain.
  EXPECT_EQ(ReadRegularFile(dir.File("f"), 99999, bytes), EFBIG);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(ReadRegularFile(dir.File("missing"), 100, bytes), ENOENT);
  EXPECT_EQ(ReadRegularFile(dir.path(), 100, bytes), kNotRegularFile);
  // A FIFO without a writer would block an ordinary open or read for ever.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadRegularFile(dir.File("fifo"), 100, bytes), kNotRegularFile);
  WriteFile(dir.File("empty"), "");
  bytes = "old";
  // An empty file is a success that clears the old bytes; only the return value tells it from a
  // failure, which can also leave an empty string.
  EXPECT_EQ(ReadRegularFile(dir.File("empty"), 100, bytes), 0);
  EXPECT_EQ(bytes, "");
}

// Whatever stands at the path, opening it for reading never blocks; only regular files open.
TEST(OpenRegularTest, RefusesEverythingButRegularFiles) {
  // If an open did block on the pipe, which has no other end, the test would never return without
  // this guard.
  HangGuard guard(20);
  TempDir dir;
  WriteFile(dir.File("file"), "text\n");
  ASSERT_TRUE(test::MakeFifo(dir.File("fifo")));
  ASSERT_EQ(symlink(dir.File("file").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("fifo").c_str(), dir.File("fifo-link").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  struct Case {
    std::string path;
    const char* mode;
    int error;  // 0: opens
  };
  // Links are judged by what they lead to: the one to the file opens, the one to the pipe is
  // refused. A directory gives EISDIR here, whereas ReadRegularFile reports kNotRegularFile for
  // it.
  const Case cases[] = {
      {dir.File("file"), "r", 0},           {dir.File("file"), "r+b", 0},
      {dir.File("link"), "rb", 0},          {dir.File("fifo"), "r", kNotRegularFile},
      {dir.File("fifo"), "r+b", kNotRegularFile}, {dir.File("fifo-link"), "rb", kNotRegularFile},
      {"/dev/null", "rb", kNotRegularFile}, {dir.File("folder"), "r", EISDIR},
      {dir.File("missing"), "r", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.mode);
    // Starts at -1, which no case expects, so a refusal that forgets to set the error is noticed.
    int error = -1;
    std::FILE* file = OpenRegular(c.path, c.mode, &error);
    EXPECT_EQ(file != nullptr, c.error == 0);
    if (file == nullptr) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    char buffer[8] = {};
    // Reading 5 bytes into a zeroed buffer of 8 leaves a terminator for the string comparison
    // below.
    EXPECT_EQ(std::fread(buffer, 1, 5, file), 5u);  // blocking reads again
    EXPECT_STREQ(buffer, "text\n");
    std::fclose(file);
  }
}

TEST(ReplacementTargetTest, FollowsLinksToTheirFinalFile) {
  TempDir dir;
  WriteFile(dir.File("etc/tolm.cfg"), "x");
  ASSERT_EQ(symlink("etc/tolm.cfg", dir.File("first").c_str()), 0);  // relative to its folder
  ASSERT_EQ(symlink(dir.File("first").c_str(), dir.File("second").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  // The temporary directory may itself lie behind a link, so the expected target is resolved too.
  // With a null second argument realpath allocates the result, which the caller has to free.
  char* real = realpath(dir.File("etc/tolm.cfg").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string target(real);
  std::free(real);
  // A path that is no link comes back exactly as given, not in its resolved form.
  EXPECT_EQ(ReplacementTarget(dir.File("etc/tolm.cfg")), dir.File("etc/tolm.cfg"));
  EXPECT_EQ(ReplacementTarget(dir.File("first")), target);
  EXPECT_EQ(ReplacementTarget(dir.File("second")), target);
  // With no final file to reach, the path given is returned, the same as for a missing name.
  EXPECT_EQ(ReplacementTarget(dir.File("dangling")), dir.File("dangling"));
  EXPECT_EQ(ReplacementTarget(dir.File("missing")), dir.File("missing"));
}

}  // namespace
}  // namespace tolm::platform

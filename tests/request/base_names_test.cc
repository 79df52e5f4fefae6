// Base names of created areas: the three namings, the free-name search and the taken paths.
#include "request/base_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_util.h"

namespace tolm {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(BaseNamesTest, NamingsOnAnEmptyBasePath) {
  struct Case {
    const char* tag;
    const char* naming;
    const char* name;
  } cases[] = {
      {"abc", "CRC", "352441c2"},
      {"abc", "crc", "352441c2"},
      {"NEW.ECHO", "HPFS", "NEW-ECHO"},
      {"NEW.ECHO", "hpfs", "NEW-ECHO"},
      {"COMP.LANG.C", "FAT", "COMP-LAN"},
      {"SHORT", "FAT", "SHORT"},
      // A base stays one name inside the base path.
      {"..", "HPFS", "--"},
      {"../../etc/passwd", "HPFS", "------etc-passwd"},
      {"A\\B/C", "FAT", "A-B-C"},
      {"./../x", "FAT", "-----x"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.naming);
    TakenBases taken;
    EXPECT_EQ(MakeBaseName(dir.path(), c.tag, c.naming, taken), std::optional<std::string>(c.name));
  }
  TakenBases taken;
  EXPECT_EQ(MakeBaseName(dir.path(), "NEW.ECHO", "DOS", taken), std::nullopt);
}

TEST(BaseNamesTest, FreeNameSearchSkipsWhatIsOnDiskOrTaken) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // under the base path
    std::vector<const char*> added;  // paths of configured areas, relative to the base path
    const char* expected;
  } cases[] = {
      {"nothing there", {}, {}, "NEW-ECHO"},
      {"a directory of the name", {"NEW-ECHO/x"}, {}, "NEW-ECHO0"},
      {"a file of the name and the next", {"NEW-ECHO", "NEW-ECHO0"}, {}, "NEW-ECHO1"},
      {"the files of a base", {"NEW-ECHO.sqd", "NEW-ECHO.sqi"}, {}, "NEW-ECHO0"},
      {"a base in another case", {"new-echo.SQD"}, {}, "NEW-ECHO0"},
      {"a longer dotted name", {"NEW-ECHO.old.sqd"}, {}, "NEW-ECHO0"},
      {"only a longer name", {"NEW-ECHOES.sqd", "NEW-ECH.sqd"}, {}, "NEW-ECHO"},
      {"a configured area", {}, {"NEW-ECHO"}, "NEW-ECHO0"},
      {"configured in another spelling", {"NEW-ECHO0.sqd"}, {"//new-echo/"}, "NEW-ECHO1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* file : c.files) WriteFile(dir.File(file), "x");
    TakenBases taken;
    for (const char* path : c.added) taken.Add(dir.path() + "/" + path);
    EXPECT_EQ(MakeBaseName(dir.path(), "NEW.ECHO", "HPFS", taken),
              std::optional<std::string>(c.expected));
  }
}

TEST(BaseNamesTest, CrcNameIsNotSearchedButRefusedWhenAnAreaHasIt) {
  TempDir dir;
  WriteFile(dir.File("352441c2.sqd"), "x");  // on disk only: the name still stands
  TakenBases taken;
  EXPECT_EQ(MakeBaseName(dir.path(), "abc", "CRC", taken), std::optional<std::string>("352441c2"));
  taken.Add(dir.path() + "\\352441C2");
  EXPECT_EQ(MakeBaseName(dir.path(), "abc", "CRC", taken), std::nullopt);
}

TEST(BaseNamesTest, NameGivenEarlierInTheRunIsTaken) {
  TempDir dir;
  TakenBases taken;
  std::optional<std::string> first = MakeBaseName(dir.path(), "COMP.LANG.C", "FAT", taken);
  ASSERT_EQ(first, std::optional<std::string>("COMP-LAN"));
  taken.Add(BasePathOf(dir.path(), *first));
  EXPECT_EQ(MakeBaseName(dir.path(), "COMP.LANG.PASCAL", "FAT", taken),
            std::optional<std::string>("COMP-LAN0"));
}

}  // namespace
}  // namespace tolm

// Base names of created areas: the three namings, the free-name search and the taken paths.
#include "request/base_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

TEST(BaseNamesTest, CrcNameIsNotSearchedButRefusedWhenItsBaseIsTaken) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // under the base path
    const char* added;               // a configured area's path, relative to the base path
    bool created;
  } cases[] = {
      {"nothing there", {}, nullptr, true},
      {"only longer names on disk", {"352441c2x.sqd", "352441c.sqd"}, nullptr, true},
      // Left by an area that was removed: a new area must not inherit its messages.
      {"the files of a base on disk", {"352441c2.sqd", "352441c2.sqi"}, nullptr, false},
      {"on disk in another case", {"352441C2.SQD"}, nullptr, false},
      {"a directory of the name", {"352441c2/x"}, nullptr, false},
      {"a configured area", {}, "\\352441C2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* file : c.files) WriteFile(dir.File(file), "x");
    TakenBases taken;
    if (c.added != nullptr) taken.Add(dir.path() + c.added);
    EXPECT_EQ(MakeBaseName(dir.path(), "abc", "CRC", taken),
              c.created ? std::optional<std::string>("352441c2") : std::nullopt);
  }
}

TEST(BaseNamesTest, NameGivenEarlierInTheRunIsTaken) {
  TempDir dir;
  TakenBases taken;
  std::optional<std::string> first = MakeBaseName(dir.path(), "COMP.LANG.C", "FAT", taken);
  ASSERT_EQ(first, std::optional<std::string>("COMP-LAN"));
  taken.Add(BasePathOf(dir.path(), *first));
  EXPECT_EQ(MakeBaseName(dir.path(), "COMP.LANG.PASCAL", "FAT", taken),
            std::optional<std::string>("COMP-LA0"));
}

// The names each of a run of tags gets, each taken before the next is named.
std::vector<std::string> NameEach(const std::string& dir, const std::vector<std::string>& tags,
                                  const char* naming, TakenBases& taken) {
  std::vector<std::string> names;
  for (const std::string& tag : tags) {
    std::optional<std::string> name = MakeBaseName(dir, tag, naming, taken);
    names.push_back(name.value_or("(none)"));
    if (name) taken.Add(BasePathOf(dir, *name));
  }
  return names;
}

TEST(BaseNamesTest, NumberedFatNamesKeepToEightCharacters) {
  TempDir dir;
  TakenBases taken;
  const std::vector<std::string> names =
      NameEach(dir.path(), std::vector<std::string>(102, "LONGNAME.AREA"), "FAT", taken);
  EXPECT_EQ(names[0], "LONGNAME");
  EXPECT_EQ(names[1], "LONGNAM0");
  EXPECT_EQ(names[8], "LONGNAM7");
  EXPECT_EQ(names[10], "LONGNAM9");
  EXPECT_EQ(names[11], "LONGNA10");
  EXPECT_EQ(names[13], "LONGNA12");
  EXPECT_EQ(names[100], "LONGNA99");
  EXPECT_EQ(names[101], "LONGN100");
  for (const std::string& name : names) EXPECT_LE(name.size(), 8u) << name;
  // A shorter base keeps its letters while the number fits beside them.
  EXPECT_EQ(NameEach(dir.path(), std::vector<std::string>(13, "SIX.A"), "FAT", taken).back(),
            "SIX-A11");
  // Numbers that a shorter name took on disk are skipped, whichever base they came from.
  WriteFile(dir.File("NEWS-0.sqd"), "x");
  WriteFile(dir.File("NEWS-1.SQD"), "x");
  EXPECT_EQ(NameEach(dir.path(), {"NEWS.ECHO", "NEWS.ECHO", "NEWS-ECH"}, "FAT", taken),
            (std::vector<std::string>{"NEWS-ECH", "NEWS-EC0", "NEWS-EC1"}));
  // HPFS names keep the whole base.
  EXPECT_EQ(
      NameEach(dir.path(), std::vector<std::string>(12, "LONGNAME.AREA"), "HPFS", taken).back(),
      "LONGNAME-AREA10");
}

TEST(BaseNamesTest, LettersBeyondAsciiFoldForEveryCommonCodePage) {
  struct Case {
    const char* name;
    const char* onDisk;  // a base under the base path
    const char* tag;
    const char* expected;
  } cases[] = {
      {"CP866 Cyrillic upper on disk, lower tag", "\x8d\x8e\x82\x8e\x91\x92\x88.sqd",
       "\xad\xae\xa2\xae\xe1\xe2\xa8",
       "\xad\xae\xa2\xae\xe1\xe2\xa8"
       "0"},
      {"CP866 Yo", "\xf1.sqd", "\xf0",
       "\xf0"
       "0"},
      {"ISO-8859-1 E acute",
       "\xc9"
       "COLE.sqd",
       "\xe9"
       "cole",
       "\xe9"
       "cole0"},
      {"ISO-8859-1 thorn", "\xfe.sqd", "\xde",
       "\xde"
       "0"},
      {"CP1252 S caron", "\x8aKODA.sqd", "\x9akoda", "\x9akoda0"},
      {"CP1252 Y diaeresis", "\x9f.sqd", "\xff",
       "\xff"
       "0"},
      {"CP437 E acute",
       "\x90"
       "COLE.sqd",
       "\x82"
       "cole",
       "\x82"
       "cole0"},
      {"CP437 n tilde", "\xa5.sqd", "\xa4",
       "\xa4"
       "0"},
      // Bytes that are no letter pair in any of them stay apart.
      {"degree and plus-minus", "\xb0.sqd", "\xb1", "\xb1"},
      {"multiplication sign and its lower neighbour", "\xd7.sqd", "\xf7", "\xf7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File(c.onDisk), "x");
    TakenBases taken;
    EXPECT_EQ(MakeBaseName(dir.path(), c.tag, "HPFS", taken),
              std::optional<std::string>(c.expected));
  }
  // Configured areas compare the same way.
  TempDir dir;
  TakenBases taken;
  taken.Add(dir.path() + "/\x8d\x8e\x82\x8e\x91\x92\x88");
  EXPECT_EQ(MakeBaseName(dir.path(), "\xad\xae\xa2\xae\xe1\xe2\xa8", "FAT", taken),
            std::optional<std::string>("\xad\xae\xa2\xae\xe1\xe2\xa8"
                                       "0"));
  // Below 128 only a..z fold.
  for (int byte = 0; byte < 128; ++byte) {
    const bool lower = byte >= 'a' && byte <= 'z';
    EXPECT_EQ(BaseNameFold(static_cast<unsigned char>(byte)), lower ? byte - 32 : byte) << byte;
  }
}

// The free-name search as it was first built: every number from 0 again for each name. The
// search that remembers where a base stopped must choose exactly the same names.
std::optional<std::string> SearchedFromZero(const std::string& dir, const std::string& tag,
                                            bool fat, TakenBases& taken) {
  std::string base = fat ? tag.substr(0, 8) : tag;
  for (char& c : base) {
    if (c == '.' || c == '/' || c == '\\') c = '-';
  }
  if (!taken.Taken(dir, base)) return base;
  for (unsigned number = 0;; ++number) {
    const std::string digits = std::to_string(number);
    const std::string name = fat ? base.substr(0, 8 - digits.size()) + digits : base + digits;
    if (!taken.Taken(dir, name)) return name;
  }
}

TEST(BaseNamesTest, RememberedSearchChoosesWhatASearchFromZeroChooses) {
  // Tags whose bases collide with each other's numbered names, in separator, ASCII and 8-bit
  // case variants, under both namings in one base path.
  const std::vector<std::string> tags = {
      "A.B",
      "a/b",
      "A\\B",
      "A-B0",
      "A-B1",
      "a-b10",
      "A.B1",
      "LONGNAME.",
      "LongName",
      "LONGNAM",
      "LONGNA1",
      "LONGNAM1",
      "longna10",
      "LONGN100",
      "\xc9T\xc9",
      "\xe9t\xe9",
      "\x90T\x90",
      "\xc9T\xc9"
      "0",
      "X",
      "X0",
      "x1",
  };
  const std::vector<std::string> files = {"A-B3.sqd",
                                          "a-b5.SQD",
                                          "A-B11",
                                          "LONGNA12.sqd",
                                          "LONGNAM4.sqd",
                                          "longnam9.sqi",
                                          "\xe9t\xe9"
                                          "2.sqd",
                                          "X.sqd",
                                          "X2.sqd",
                                          "LONGN101"};
  const std::vector<std::string> configured = {"A-B7", "LONGNA15",
                                               "\xc9T\xc9"
                                               "1",
                                               "x0"};
  std::mt19937 random(20261225);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    TakenBases remembered;
    TakenBases fromZero;
    for (const std::string& file : files) {
      if (random() % 2 == 0) WriteFile(dir.File(file), "x");
    }
    for (const std::string& path : configured) {
      if (random() % 2 == 0) {
        remembered.Add(BasePathOf(dir.path(), path));
        fromZero.Add(BasePathOf(dir.path(), path));
      }
    }
    for (int i = 0; i < 300; ++i) {
      const std::string& tag = tags[random() % tags.size()];
      const bool fat = random() % 2 == 0;
      std::optional<std::string> name =
          MakeBaseName(dir.path(), tag, fat ? "FAT" : "HPFS", remembered);
      ASSERT_EQ(name, SearchedFromZero(dir.path(), tag, fat, fromZero)) << tag << " " << fat;
      remembered.Add(BasePathOf(dir.path(), *name));
      fromZero.Add(BasePathOf(dir.path(), *name));
    }
  }
}

}  // namespace
}  // namespace tolm
